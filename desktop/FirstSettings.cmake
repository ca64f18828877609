# Starts a program folder's settings file once and keeps it afterwards: Vistaloom remembers its
# settings only when the file exists. The first run's picker opens at the sample photos, so a first
# job needs no other step. A folder name with "[" or a line break cannot be an INI value: then the
# picker starts at its default.
#   cmake -DPROGRAM_FOLDER=<folder> -DSAMPLES_FOLDER=<absolute path the program will see> -P FirstSettings.cmake
if(NOT PROGRAM_FOLDER OR NOT SAMPLES_FOLDER)
  message(FATAL_ERROR "usage: cmake -DPROGRAM_FOLDER=<folder> -DSAMPLES_FOLDER=<folder> -P FirstSettings.cmake")
endif()
set(settings "${PROGRAM_FOLDER}/configImage.ini")
if(NOT EXISTS "${settings}")
  if(SAMPLES_FOLDER MATCHES "[[\n\r]")
    file(WRITE "${settings}" "[AppConfig]\n")
  else()
    file(WRITE "${settings}" "[AppConfig]\n m_strIDCardEXE=${SAMPLES_FOLDER}/\n")
  endif()
endif()
