# The Store, Installed and Instances pages through the recording painter.
zarured_add_test(docker_pages_tests LABEL unit SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/store_page_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installed_page_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instances_page_test.cpp)
