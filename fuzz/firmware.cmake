# The firmware model's request handling. Like the command targets it compiles
# its sources itself, so the rest of the library need not build.
set(CORV_FW_FUZZ_DIR ${CORV_SRC}/emulator/firmware)
file(GLOB CORV_FW_FUZZ_SOURCES CONFIGURE_DEPENDS ${CORV_FW_FUZZ_DIR}/*.cpp
     ${CORV_SRC}/XPlat/tarnCom/TarnComCore/src/cmd/*.cpp)
corv_add_fuzzer(fw_request SOURCES fw_request.cpp ${CORV_FW_FUZZ_SOURCES}
                ${CORV_SRC}/XPlat/platform/posix/HostFs.cpp
                LIBS corv_codec
                INCLUDES ${CORV_SRC}/emulator ${CORV_SRC}/XPlat/tarnCom/TarnComCore/src
                         ${CORV_SRC}/XPlat)
target_compile_definitions(fuzz_fw_request
                           PRIVATE CORV_SAMPLE_IMAGE="${CORV_SRC}/emulator/images/sample")
