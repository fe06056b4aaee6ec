# The application's identity, shared by the build (resources, packaging) and the code
# (native/src/base/identity.h is generated from these values). The version is written here and
# nowhere else.
#
# The product has two names: the window and the folders show the plug-in suite's name, while the
# program's own messages and the label that the hub service lists for each signed-in device use the
# maker's name for the service.
set(VARN_PRODUCT_NAME "VARN Hub")
set(VARN_MESSAGE_NAME "Ombrel Hub")
set(VARN_VERSION "0.2.0")
set(VARN_IDENTIFIER "com.ombrel.varnhub")
set(VARN_PACKAGE_NAME "ombrel-hub")
set(VARN_COMPANY "ombrel")
set(VARN_DEFAULT_API_BASE "https://hub.ombrel.com")

if(NOT VARN_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "VARN_VERSION must read MAJOR.MINOR.PATCH, not '${VARN_VERSION}'")
endif()
set(VARN_VERSION_MAJOR ${CMAKE_MATCH_1})
set(VARN_VERSION_MINOR ${CMAKE_MATCH_2})
set(VARN_VERSION_PATCH ${CMAKE_MATCH_3})
