# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB")
  # Each Debian package's description begins with a summary of its own; the
  # project's summary would otherwise be put in front of it.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
