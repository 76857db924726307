# A shared library holding the identity utility library (module path tests) and a program that
# shows what the library computes while it is loaded (per-user registry file).
add_library(idstdutil_module_probe SHARED "${CMAKE_CURRENT_SOURCE_DIR}/IdStdUtil/module_probe.cpp")
target_link_libraries(idstdutil_module_probe PRIVATE idstdutil)
set_target_properties(idstdutil_module_probe PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
add_executable(idstdutil_registry_probe "${CMAKE_CURRENT_SOURCE_DIR}/IdStdUtil/registry_probe.cpp")
target_link_libraries(idstdutil_registry_probe PRIVATE idstdutil)
set_target_properties(idstdutil_registry_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")

# A library by the name of the web-services user interface, to be mapped by a test.
add_library(idstdutil_webservices_ui SHARED "${CMAKE_CURRENT_SOURCE_DIR}/IdStdUtil/webservices_ui_probe.cpp")
set_target_properties(idstdutil_webservices_ui PROPERTIES
  OUTPUT_NAME QvWebServicesUI
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/webservices")

qv_add_tests(IdStdUtil
    TESTS binary_trust_test
          file_helpers_test
          general_util_test
          identifiers_test
          loader_cache_test
          path_variables_test
          process_util_test
          registry_util_test
          string_util_test
          system_facts_test
          text_helpers_test
          version_util_test
    LIBS idstdutil ${CMAKE_DL_LIBS}
    DEPENDS idstdutil_module_probe idstdutil_registry_probe idstdutil_webservices_ui
    DEFINES QV_REGISTRY_PROBE="$<TARGET_FILE:idstdutil_registry_probe>"
            QV_WEBSERVICES_UI_LIBRARY="$<TARGET_FILE:idstdutil_webservices_ui>")
