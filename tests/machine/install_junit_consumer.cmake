# The setup of the JUnit consumer tests: installs the npm JUnit readers (junit2json,
# test-results-parser) and the merger of reports (junit-report-merger) from the committed lock file
# into the build tree, once per change of the lock file. Without npm on the machine it says so, and
# ctest reports the test as skipped by those words.
# cmake -D NPM=<npm or NPM-NOTFOUND> -D SOURCE=<this folder> -D DEST=<folder> -P this file
cmake_minimum_required(VERSION 3.25)

if(NOT NPM)
  message("npm is missing: the JUnit consumer readers cannot be installed, "
          "and the tests that read reports with it are skipped")
  return()
endif()

set(installed_lock ${DEST}/node_modules/.torvel-package-lock.json)
if(EXISTS ${installed_lock})
  file(SHA256 ${installed_lock} had)
  file(SHA256 ${SOURCE}/package-lock.json want)
  if(had STREQUAL want)
    message("the JUnit readers are installed in ${DEST}")
    return()
  endif()
endif()

file(MAKE_DIRECTORY ${DEST})
file(COPY ${SOURCE}/package.json ${SOURCE}/package-lock.json DESTINATION ${DEST})
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
                WORKING_DIRECTORY ${DEST} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm ci failed (${result}) in ${DEST}")
endif()
file(COPY_FILE ${SOURCE}/package-lock.json ${installed_lock})
message("the JUnit readers installed in ${DEST}")
