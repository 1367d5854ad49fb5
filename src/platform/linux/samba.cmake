# The Samba backend of the server functions reads smbstatus's JSON answer.
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(vardolin_core PRIVATE nlohmann_json::nlohmann_json)
