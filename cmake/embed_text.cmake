# Writes a C++ source that holds a text file as one string:
#   cmake -DIN=file -DOUT=file.cpp -DNAME=symbol -DNAMESPACE=ns -P embed_text.cmake
# The text must not hold the raw string's closing delimiter, nor "</script"
# (it goes into an HTML script element).
file(READ "${IN}" text)
string(FIND "${text}" ")embedded\"" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw string delimiter")
endif()
string(TOLOWER "${text}" lower)
string(FIND "${lower}" "</script" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "${IN} holds </script, which would end its script element")
endif()
file(WRITE "${OUT}.tmp" "// Generated from ${IN} by cmake/embed_text.cmake: do not edit.\nnamespace ${NAMESPACE} {\nextern const char ${NAME}[];\nconst char ${NAME}[] = R\"embedded(${text})embedded\";\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
