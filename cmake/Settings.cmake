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
tavrix_setting(TAVRIX_DISCORD_APPLICATION_ID discordApplicationId)

option(TAVRIX_RELEASE "Release build: refuse the test key for table packages, download from public https addresses only" OFF)
if(TAVRIX_RELEASE)
  set(TAVRIX_RELEASE_CXX true)
else()
  set(TAVRIX_RELEASE_CXX false)
endif()

configure_file("${CMAKE_SOURCE_DIR}/cmake/build_settings.hpp.in"
               "${CMAKE_BINARY_DIR}/generated/build_settings.hpp" @ONLY)

# The public key that table packages are verified with: a PEM file named by the settings,
# compiled in as it is. Tests and local runs use the key pair under tests/fixtures/keys.
tavrix_setting(TAVRIX_PACKAGE_PUBLIC_KEY_FILE packagePublicKeyFile)
cmake_path(ABSOLUTE_PATH TAVRIX_PACKAGE_PUBLIC_KEY_FILE BASE_DIRECTORY "${CMAKE_SOURCE_DIR}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TAVRIX_PACKAGE_PUBLIC_KEY_FILE}")
file(READ "${TAVRIX_PACKAGE_PUBLIC_KEY_FILE}" TAVRIX_PACKAGE_PUBLIC_KEY_PEM)
string(LENGTH "${TAVRIX_PACKAGE_PUBLIC_KEY_PEM}" _key_length)
string(FIND "${TAVRIX_PACKAGE_PUBLIC_KEY_PEM}" "\r" _key_cr)
if(NOT _key_length EQUAL 451 OR NOT _key_cr EQUAL -1
   OR NOT TAVRIX_PACKAGE_PUBLIC_KEY_PEM MATCHES "^-----BEGIN PUBLIC KEY-----\n([A-Za-z0-9+/=]+\n)+-----END PUBLIC KEY-----\n$")
  message(FATAL_ERROR "${TAVRIX_PACKAGE_PUBLIC_KEY_FILE}: expected the PEM of a 2048-bit RSA public key "
                      "(451 characters, line feeds only)")
endif()
if(TAVRIX_RELEASE AND TAVRIX_PACKAGE_PUBLIC_KEY_FILE MATCHES "/tests/fixtures/")
  message(FATAL_ERROR "a release build needs the store's package key, not ${TAVRIX_PACKAGE_PUBLIC_KEY_FILE}")
endif()
configure_file("${CMAKE_SOURCE_DIR}/cmake/package_key.hpp.in"
               "${CMAKE_BINARY_DIR}/generated/package_key.hpp" @ONLY)
