# cmake -D IN=file -D OUT=file -P crlf.cmake: copies a text with LF line
# ends, giving it the CR LF line ends Windows' own tools expect.
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
