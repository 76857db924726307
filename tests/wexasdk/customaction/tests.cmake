# The custom action: its argument map on its own, and the real Tidyhook program run in the sandbox.
# Tidyhook finds client services machine-wide through /proc, so the tests that start services in
# "/opt/Quorvex/WexaDesktopSDK" (in their own sandboxes) must not run at the same time: they share
# one resource lock.
qv_test_folder_wanted(wexasdk/customaction tidyhook_tests_wanted)
if(NOT tidyhook_tests_wanted)
  return()
endif()
file(GLOB tidyhook_test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/wexasdk/customaction/*_test.cpp")
foreach(src IN LISTS tidyhook_test_sources)
  get_filename_component(name "${src}" NAME_WE)
  set(target "wexasdk_customaction_${name}")
  add_executable(${target} "${src}")
  target_link_libraries(${target} PRIVATE qvtestmain tidyhookcore wexautils)
  target_compile_definitions(${target} PRIVATE
    QV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    QV_BINARY_DIR="${CMAKE_BINARY_DIR}"
    QV_SANDBOX_PROGRAM="$<TARGET_FILE:qvsandbox>"
    QV_STANDIN_DIR="${QV_STANDIN_DIR}"
    QV_TIDYHOOK_PROGRAM="$<TARGET_FILE:Tidyhook>")
  add_dependencies(${target} standins Tidyhook)
  gtest_discover_tests(${target}
    TEST_PREFIX "wexasdk_customaction."
    DISCOVERY_TIMEOUT 30
    PROPERTIES TIMEOUT 60 RESOURCE_LOCK wexa_sdk_folder)
  qv_add_whole_test(${target} wexasdk_customaction PROPERTIES RESOURCE_LOCK wexa_sdk_folder)
endforeach()
