# Service pipe path mapping: names from the device service stay inside the
# pipe folder. Compiles the platform files it needs itself.
corv_add_fuzzer(service_pipe_path SOURCES service_pipe_path.cpp
                ${CORV_SRC}/XPlat/platform/posix/ServiceSocket.cpp
                ${CORV_SRC}/XPlat/platform/posix/DeviceRoot.cpp
                ${CORV_SRC}/XPlat/platform/posix/FileHandle.cpp
                INCLUDES ${CORV_SRC}/XPlat)
