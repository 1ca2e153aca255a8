# The Windows edition's layers above the engine and the relay task: the control protocol, and its tests run under
# wine.
add_library(varkolin_lan_host STATIC host/control_protocol.cpp)
target_include_directories(varkolin_lan_host PUBLIC host)
target_link_libraries(varkolin_lan_host PUBLIC varkolin_lan_engine)

add_executable(lan_control_protocol_test tests/ipc_test.cpp)
target_link_libraries(lan_control_protocol_test PRIVATE varkolin_lan_host GTest::gmock GTest::gtest_main)
gtest_discover_tests(lan_control_protocol_test)

# ---------------------------------------------------------------- the relay's transports on Windows
# The WebSocket through WinHTTP (the system's TLS).
target_link_libraries(varkolin_lan_relay PUBLIC winhttp)

# ---------------------------------------------------------------- the service on Windows: the Wintun device, the
# pipe server, the service control manager, installation, and the program

# The Wintun adapter "Varkolin": wintun.dll loaded at run time, its settings through the IP helper API.
add_library(varkolin_lan_device STATIC device/tun.cpp device/tun_windows.cpp)
target_include_directories(varkolin_lan_device PUBLIC device)
target_link_libraries(varkolin_lan_device PUBLIC varkolin_lan_engine iphlpapi)

# The pipe server, the serve loop, the run under the service control manager, installation.
target_sources(varkolin_lan_host PRIVATE
  host/control_server.cpp
  host/control_server_windows.cpp
  host/serve.cpp
  host/service_windows.cpp
  host/install_windows.cpp
)
target_link_libraries(varkolin_lan_host PUBLIC advapi32)
target_compile_options(varkolin_lan_host PUBLIC -Wno-mismatched-new-delete)

target_link_libraries(varkolin_lan_host PUBLIC varkolin_lan_relay)

# The diagnostics peer and probe with their packet devices.
add_library(varkolin_lan_diagnostics STATIC diagnostics/diagnostics.cpp diagnostics/packet.cpp)
target_include_directories(varkolin_lan_diagnostics PUBLIC diagnostics)
target_link_libraries(varkolin_lan_diagnostics PUBLIC varkolin_lan_relay varkolin_lan_host)
target_compile_options(varkolin_lan_diagnostics PUBLIC -Wno-mismatched-new-delete)

foreach(program varkolin-lan varkolin-lan-testbuild)
  add_executable(${program} main.cpp)
  target_link_libraries(${program} PRIVATE varkolin_lan_host varkolin_lan_diagnostics varkolin_lan_device shell32)
endforeach()
set_target_properties(varkolin-lan PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VARKOLIN_PROGRAM_DIR}")
# The same program with test-only settings (shortened idle timings, an install root of the test's own); never
# shipped.
target_compile_definitions(varkolin-lan-testbuild PRIVATE VARKOLIN_TEST_HOOKS)

# A stand-in for wintun.dll, for the tests only (never installed or shipped): in wintun-double/ complete, in
# wintun-partial/ without one of its functions.
foreach(variant double partial)
  add_library(wintun_${variant} SHARED tests/wintun_double/wintun_double.cpp)
  set_target_properties(wintun_${variant} PROPERTIES OUTPUT_NAME wintun PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/wintun-${variant}"
    ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/wintun-${variant}")
  target_link_options(wintun_${variant} PRIVATE -static -static-libgcc -static-libstdc++)
endforeach()
target_compile_definitions(wintun_double PRIVATE WINTUN_DOUBLE_COMPLETE)

# The device's loader and packet loop against the stand-ins.
add_executable(lan_tun_windows_test tests/tun_windows_test.cpp)
target_link_libraries(lan_tun_windows_test PRIVATE varkolin_lan_device GTest::gtest_main)
varkolin_test_runs(lan_tun_windows_test wintun_double wintun_partial)
gtest_discover_tests(lan_tun_windows_test PROPERTIES LABELS unit)

# The program over its named pipe.
add_executable(lan_pipe_windows_test tests/pipe_windows_test.cpp)
# Its commands and the service's life under the service control manager: one at a time, since wine starts its
# service manager when a program first asks for it and two programs asking at once may each start one.
add_executable(lan_service_windows_test tests/service_windows_test.cpp)
foreach(test lan_pipe_windows_test lan_service_windows_test)
  target_link_libraries(${test} PRIVATE varkolin_common nlohmann_json::nlohmann_json GTest::gmock GTest::gtest_main
    advapi32)
  target_compile_definitions(${test} PRIVATE VARKOLIN_LAN_BIN="$<TARGET_FILE:varkolin-lan>"
    VARKOLIN_LAN_TESTBUILD_BIN="$<TARGET_FILE:varkolin-lan-testbuild>")
  varkolin_test_runs(${test} varkolin-lan varkolin-lan-testbuild wintun_double)
endforeach()
gtest_discover_tests(lan_pipe_windows_test PROPERTIES TIMEOUT 120 LABELS e2e)
gtest_discover_tests(lan_service_windows_test PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE LABELS e2e)

# `peer` and `probe` as two programs meeting through the tests' relay on loopback.
add_executable(lan_diagnostics_windows_test tests/diagnostics_windows_test.cpp)
target_link_libraries(lan_diagnostics_windows_test PRIVATE varkolin_test_relay GTest::gmock GTest::gtest_main)
target_compile_definitions(lan_diagnostics_windows_test PRIVATE VARKOLIN_LAN_BIN="$<TARGET_FILE:varkolin-lan>")
varkolin_test_runs(lan_diagnostics_windows_test varkolin-lan)
gtest_discover_tests(lan_diagnostics_windows_test PROPERTIES TIMEOUT 120 LABELS e2e)
