# The kill-during-save helper, shared by the config and crash test folders.
if(NOT TARGET config_save_loop)
  add_executable(config_save_loop ${CMAKE_CURRENT_LIST_DIR}/SaveLoop.cpp)
  target_link_libraries(config_save_loop PRIVATE vardolin_core vardolin_fakes)
endif()
