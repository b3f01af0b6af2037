# Build settings shared with the front end (Vite reads the same file).
set(TAVRIX_SETTINGS_FILE "${CMAKE_SOURCE_DIR}/build-settings.json" CACHE FILEPATH "Build settings file")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TAVRIX_SETTINGS_FILE}")
file(READ "${TAVRIX_SETTINGS_FILE}" _tavrix_settings)

function(tavrix_setting out key)
  string(JSON _value ERROR_VARIABLE _err GET "${_tavrix_settings}" "${key}")
  if(_err)
    message(FATAL_ERROR "build setting '${key}' missing from ${TAVRIX_SETTINGS_FILE}: ${_err}")
  endif()
  set(${out} "${_value}" PARENT_SCOPE)
endfunction()

tavrix_setting(TAVRIX_IDENTIFIER identifier)
tavrix_setting(TAVRIX_PRODUCT_NAME productName)
tavrix_setting(TAVRIX_VERSION version)
tavrix_setting(TAVRIX_CRASH_REPORT_DSN crashReportDsn)
tavrix_setting(TAVRIX_UPDATER_ENDPOINT updaterEndpoint)
tavrix_setting(TAVRIX_UPDATER_PUBLIC_KEY updaterPublicKey)
tavrix_setting(TAVRIX_CSP contentSecurityPolicy)

configure_file("${CMAKE_SOURCE_DIR}/cmake/build_settings.hpp.in"
               "${CMAKE_BINARY_DIR}/generated/build_settings.hpp" @ONLY)
