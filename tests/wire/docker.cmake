# The Docker Engine API client: wire cases against a scripted server, and the real daemon.
zarured_add_test(wire_docker_tests LABEL unit SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/docker_codec_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/docker_client_test.cpp)

zarured_add_test(wire_docker_peer_tests LABEL peer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/docker_peer_test.cpp
  PROPERTIES FIXTURES_REQUIRED docker_peer ENVIRONMENT DOCKER_HOST=${ZARURED_TEST_DOCKER_HOST})
