qv_add_tests(hxputils
    TESTS deep_tree_test
          dialog_box_utils_test
          file_system_util_test
          file_types_test
          file_utils_test
          file_versions_test
          folder_copy_test
          folder_walk_test
          identifiers_test
          json_maps_test
          json_utils_test
          log_setup_modes_test
          log_statement_test
          log_utils_test
          os_utils_test
          os_version_support_test
          permissions_temp_folder_test
          process_queries_test
          process_utils_test
          second_name_test
          signature_utils_test
          string_utils_test
          version_utils_test
          volumes_sizing_test
          walk_tools_test
          xml2json_test
    LIBS hxputils)
