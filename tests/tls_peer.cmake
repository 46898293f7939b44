# A local HTTPS server on 127.0.0.1:443 (trusted test CA) and 127.0.0.2:443
# (untrusted CA), shared by every test that requires the `tls_peer` fixture.
# Such tests take ZARURED_TLS_PEER_PROPERTIES: the fixture, the `peer`
# label's companion settings, and SSL_CERT_FILE naming the system roots plus
# the test CA, so that the program trusts the server through OpenSSL's usual
# paths only.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ZARURED_TLS_PEER_DIR ${CMAKE_BINARY_DIR}/peers/tls)
set(tls_peer_script ${PROJECT_SOURCE_DIR}/tools/tls-peer/tls_peer.py)
add_test(NAME tls_peer_start COMMAND ${Python3_EXECUTABLE} ${tls_peer_script} start ${ZARURED_TLS_PEER_DIR})
add_test(NAME tls_peer_stop COMMAND ${Python3_EXECUTABLE} ${tls_peer_script} stop ${ZARURED_TLS_PEER_DIR})
set_tests_properties(tls_peer_start PROPERTIES FIXTURES_SETUP tls_peer LABELS peer TIMEOUT 60)
set_tests_properties(tls_peer_stop PROPERTIES FIXTURES_CLEANUP tls_peer LABELS peer TIMEOUT 30)
set(ZARURED_TLS_PEER_PROPERTIES
  FIXTURES_REQUIRED tls_peer
  ENVIRONMENT SSL_CERT_FILE=${ZARURED_TLS_PEER_DIR}/trust.pem)
