# The application's identity, shared by the build (resources, packaging) and the code
# (native/src/base/identity.h is generated from these values).
set(VARN_PRODUCT_NAME "VARN Hub")
set(VARN_MESSAGE_NAME "Ombrel Hub")
set(VARN_VERSION "0.2.0")
set(VARN_IDENTIFIER "com.ombrel.varnhub")
set(VARN_PACKAGE_NAME "ombrel-hub")
set(VARN_AUTHOR "Ombrel")
set(VARN_COMPANY "ombrel")
set(VARN_DESCRIPTION "VARN Hub installs, updates and removes the VARN suite of VST3 plug-ins")
set(VARN_DEFAULT_API_BASE "https://hub.ombrel.com")
