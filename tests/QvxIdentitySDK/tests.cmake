# Tests of the identity SDK. The driver program runs the C interface end to end from a folder of
# its own inside the sandbox (the SDK finds its configuration beside itself and under "/opt");
# the other tests link the SDK and use the stand-in plug-in modules.
add_executable(idsdk_driver "${CMAKE_CURRENT_SOURCE_DIR}/QvxIdentitySDK/idsdk_driver.cpp")
target_link_libraries(idsdk_driver PRIVATE QvxIdentitySDK ${CMAKE_DL_LIBS})
# A copy beside a copy of the SDK uses that copy.
set_target_properties(idsdk_driver PROPERTIES
  BUILD_RPATH "\$ORIGIN;${CMAKE_BINARY_DIR}/QvxIdentitySDK"
  BUILD_WITH_INSTALL_RPATH OFF
  SKIP_BUILD_RPATH OFF)

qv_add_tests(QvxIdentitySDK
    TESTS automation_config_test
          idsdk_e2e_test
          idsdk_hammer_test
          idsdk_module_places_test
          idsdk_header_table_test
          idsdk_interface_test
          idsdk_mixed_interfaces_test
          idsdk_threads_test
          idservices_classes_test
          product_config_test
          sdk_files_test
    # The SDK's file checks (qvxidsdk_files) are linked into the tests that examine them directly.
    LIBS QvxIdentitySDK qvxidsdk_files PkgConfig::JSONCPP ${CMAKE_DL_LIBS}
    DEPENDS idsdk_driver
    DEFINES QV_IDSDK_DRIVER="$<TARGET_FILE:idsdk_driver>"
            QV_IDSDK_LIBRARY="$<TARGET_FILE:QvxIdentitySDK>"
            QV_IDSDK_HEADER="${PROJECT_SOURCE_DIR}/QvxIdentitySDK/include/QvxIdentitySDK/idsdk.h"
            QV_STANDIN_MODULE_DIR="${QV_STANDIN_MODULE_DIR}")

# The C interface's header used from C: compiled as C99 and as C11 with every warning an error, and
# run (the calls that need no initialisation).
qv_test_folder_wanted(QvxIdentitySDK idsdk_tests_wanted)
if(idsdk_tests_wanted)
  foreach(standard 99 11)
    set(target idsdk_header_c${standard})
    add_executable(${target} "${CMAKE_CURRENT_SOURCE_DIR}/QvxIdentitySDK/idsdk_header_check.c")
    target_link_libraries(${target} PRIVATE QvxIdentitySDK)
    set_target_properties(${target} PROPERTIES C_STANDARD ${standard} C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
    target_compile_options(${target} PRIVATE -Wall -Wextra -pedantic -Werror)
    add_test(NAME QvxIdentitySDK.HeaderFromC${standard} COMMAND ${target})
    add_dependencies(qv_tests ${target})
    set_tests_properties(QvxIdentitySDK.HeaderFromC${standard} PROPERTIES TIMEOUT ${QV_CASE_TIMEOUT} LABELS sdk ${QV_TEST_FIXTURE_PROPERTIES})
  endforeach()
endif()

# The SDK once more, with a hook in its gate that a test sets to line a thread up with an
# uninitialisation that has not taken the gate yet: only the gate's source is compiled again, the
# rest are the SDK's own objects. Built as libQvxIdentitySDK.so in a folder of its own, so that
# the stand-in modules (which need that library) find it already loaded.
qv_test_folder_wanted(QvxIdentitySDK/gate idsdk_gate_tests_wanted)
if(idsdk_gate_tests_wanted)
  add_library(qvxidsdk_gate_hooked OBJECT "${PROJECT_SOURCE_DIR}/QvxIdentitySDK/src/IdServicesMgr.cpp")
  set_target_properties(qvxidsdk_gate_hooked PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(qvxidsdk_gate_hooked PRIVATE QV_IDSDK_GATE_HOOK)
  target_include_directories(qvxidsdk_gate_hooked PRIVATE
    $<TARGET_PROPERTY:qvxidsdk_core,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(qvxidsdk_gate_hooked PRIVATE idstdutil PkgConfig::JSONCPP)
  add_library(QvxIdentitySDKGateHook SHARED
    "$<FILTER:$<TARGET_OBJECTS:qvxidsdk_core>,EXCLUDE,/IdServicesMgr\\.cpp\\.o$>"
    $<TARGET_OBJECTS:qvxidsdk_gate_hooked> $<TARGET_OBJECTS:qvxidsdk_files>)
  set_target_properties(QvxIdentitySDKGateHook PROPERTIES
    OUTPUT_NAME QvxIdentitySDK
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/standins/idsdk-gate-hook"
    LINK_DEPENDS "${PROJECT_SOURCE_DIR}/QvxIdentitySDK/exports.map")
  target_include_directories(QvxIdentitySDKGateHook PUBLIC "${PROJECT_SOURCE_DIR}/QvxIdentitySDK/include")
  target_link_libraries(QvxIdentitySDKGateHook PRIVATE idstdutil PkgConfig::JSONCPP ${CMAKE_DL_LIBS} Threads::Threads)
  target_link_options(QvxIdentitySDKGateHook PRIVATE
    -Wl,--exclude-libs,ALL
    "-Wl,--version-script=${PROJECT_SOURCE_DIR}/QvxIdentitySDK/exports.map"
    -Wl,--no-undefined)
endif()
qv_add_tests(QvxIdentitySDK/gate
    TESTS deinit_interleaving_test
    LIBS QvxIdentitySDKGateHook PkgConfig::JSONCPP ${CMAKE_DL_LIBS}
    DEFINES QV_STANDIN_MODULE_DIR="${QV_STANDIN_MODULE_DIR}")
