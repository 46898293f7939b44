# The Docker jobs: download arithmetic, job conventions against a scripted server, and the real daemon.
zarured_add_test(docker_jobs_tests LABEL unit SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/docker_progress_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/docker_jobs_test.cpp)

if(NOT WIN32)
  zarured_add_test(docker_jobs_peer_tests LABEL peer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/docker_jobs_peer_test.cpp
    PROPERTIES FIXTURES_REQUIRED docker_peer ENVIRONMENT DOCKER_HOST=${ZARURED_TEST_DOCKER_HOST})
endif()
