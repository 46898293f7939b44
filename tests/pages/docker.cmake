# The Store, Installed and Instances pages through the recording painter.
zarured_add_test(docker_pages_tests LABEL unit SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/store_page_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installed_page_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instances_page_test.cpp)

if(NOT WIN32)
  zarured_add_test(docker_pages_peer_tests LABEL peer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/installed_peer_test.cpp
    PROPERTIES FIXTURES_REQUIRED docker_peer ENVIRONMENT DOCKER_HOST=${ZARURED_TEST_DOCKER_HOST})
endif()
