# cmake -DINPUT=<file or empty> -DOUTPUT=<.cpp> -DNAME=<symbol> -P embedfile.cmake
# Writes the file's bytes as Platform::<NAME>[] and Platform::<NAME>Size;
# without a file, an empty program (size 0).
set(hex "")
if(INPUT AND EXISTS "${INPUT}")
    file(READ "${INPUT}" hex HEX)
endif()
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.part" "#include <cstddef>\nnamespace Platform {\nextern const unsigned char ${NAME}[];\nextern const std::size_t ${NAME}Size;\nconst unsigned char ${NAME}[] = {\n${bytes}0};\nconst std::size_t ${NAME}Size = ${size};\n}\n")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
