zarured_add_test(oauth_request_tests LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/oauth_request_test.cpp)

if(DEFINED ZARURED_TLS_PEER_DIR)
  zarured_add_test(oauth_meta_peer_tests LABEL peer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/oauth_meta_peer_test.cpp
    PROPERTIES ${ZARURED_TLS_PEER_PROPERTIES})
  target_compile_definitions(oauth_meta_peer_tests PRIVATE ZARURED_TLS_PEER_DIR="${ZARURED_TLS_PEER_DIR}")
endif()
