# The sound player decodes with libsndfile and plays through ALSA.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
find_package(Threads REQUIRED)
target_link_libraries(vardolin_core PUBLIC PkgConfig::SNDFILE PkgConfig::ALSA Threads::Threads)
