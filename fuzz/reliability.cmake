# Reliability targets: the remaining parsers of outside input, each driven
# through the code that really receives the bytes (local files, a socket
# pair standing in for a serial line, a pseudo-terminal, the USB FIFOs, the
# service's main pipe).
corv_add_fuzzer(rel_policy_file SOURCES rel_policy_file.cpp LIBS corv_config)
corv_add_fuzzer(rel_settings_roundtrip SOURCES rel_settings_roundtrip.cpp LIBS corv_config)
corv_add_fuzzer(rel_xmodem_receive SOURCES rel_xmodem_receive.cpp LIBS TarnComCore)
corv_add_fuzzer(rel_nx_reply SOURCES rel_nx_reply.cpp LIBS TarnComCore)
corv_add_fuzzer(rel_usb_exchange SOURCES rel_usb_exchange.cpp LIBS TarnComCore)
corv_add_fuzzer(rel_service_replies SOURCES rel_service_replies.cpp LIBS TarnComCore)
