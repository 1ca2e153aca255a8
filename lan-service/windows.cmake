# The Windows edition's layers above the engine and the relay task so far: the control protocol (the pipe server
# comes later), and its tests run under wine.
add_library(varkolin_lan_host STATIC host/control_protocol.cpp)
target_include_directories(varkolin_lan_host PUBLIC host)
target_link_libraries(varkolin_lan_host PUBLIC varkolin_lan_engine)

add_executable(lan_control_protocol_test tests/ipc_test.cpp)
target_link_libraries(lan_control_protocol_test PRIVATE varkolin_lan_host GTest::gmock GTest::gtest_main)
gtest_discover_tests(lan_control_protocol_test)

# ---------------------------------------------------------------- the relay's transports on Windows
# The WebSocket through WinHTTP (the system's TLS).
target_link_libraries(varkolin_lan_relay PUBLIC winhttp)
