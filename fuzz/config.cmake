# Configuration core: the two documents that arrive from the sensor.
corv_add_fuzzer(config_documents SOURCES config_documents.cpp LIBS corv_config)
