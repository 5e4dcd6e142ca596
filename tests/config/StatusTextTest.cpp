// The two status reporters: which rows each knows and the sentences they build.
#include "StatusText.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

// Checks the status names and the sentences built around them, for the context reporter and the
// file system reporter. One table lists both names expected for each code, and further tests
// compare whole sentences and bound the length of the longest file system one. Codes such as 140,
// 142, 150 and 167 have a name only in the file system rows, so the same status can read
// differently in the two reporters.
struct NameCase {
    int code;
    const char* contextName;
    const char* fileSystemName;
};

// Names are compared exactly, so the trailing commas at 129 and 130 and the spelling at 136 are
// part of the expected output. The low 16 bits of -65536 are all zero, so a lookup that cut the
// code to 16 bits would wrongly answer GEN_OK.
const NameCase kNames[] = {
    {0, "GEN_OK", "GEN_OK"},
    {129, "GEN_ERROR_PROCESSING,", "GEN_ERROR_PROCESSING,"},
    {130, "GEN_ERROR_VERIFY,", "GEN_ERROR_VERIFY,"},
    {136, "GEN_INVALID_ARGUEMENT", "GEN_INVALID_ARGUEMENT"},
    {138, "Unknown error code: 138", "Unknown error code: 138"},
    {139, "GEN_ERROR_COMM_TIMEOUT", "GEN_ERROR_COMM_TIMEOUT"},
    {140, "Unknown error code: 140", "GEN_FS_ERR_CD"},
    {142, "Unknown error code: 142", "GEN_FS_ERR_FIND"},
    {150, "Unknown error code: 150", "GEN_ERROR_INVALID_SIZE"},
    {167, "Unknown error code: 167", "GEN_ERROR_SPOOF_DETECTED"},
    {168, "Unknown error code: 168", "Unknown error code: 168"},
    {169, "GEN_LAST", "GEN_LAST"},
    {170, "Unknown error code: 170", "Unknown error code: 170"},
    {3, "Unknown error code: 3", "Unknown error code: 3"},
    {-1, "Unknown error code: -1", "Unknown error code: -1"},
    {-32768, "Unknown error code: -32768", "Unknown error code: -32768"},
    // A negative code whose low bits equal a known row still is unknown.
    {-65536, "Unknown error code: -65536", "Unknown error code: -65536"},
};

TEST(StatusText, EachReporterKnowsItsRows) {
    for (const NameCase& c : kNames) {
        EXPECT_EQ(StatusName(c.code, StatusRows::Context), c.contextName) << c.code;
        EXPECT_EQ(StatusName(c.code, StatusRows::FileSystem), c.fileSystemName) << c.code;
    }
}

TEST(StatusText, Sentences) {
    struct Case {
        int code;
        const char* call;
        bool fileSystem;
        const char* expected;
    };
    // Status 142 appears once for each reporter: unknown to the first, named by the second. The
    // file system sentence also adds a CR LF and a fixed second line, even for status 0.
    const Case cases[] = {
        {139, "Tarn_Get_Config", false,
         "Communication Error! Call to Tarn_Get_Config returned GEN_ERROR_COMM_TIMEOUT"},
        {142, "Tarn_File_Dir_FindFirst", false,
         "Communication Error! Call to Tarn_File_Dir_FindFirst returned Unknown error code: 142"},
        {129, "Tarn_File_Read", false,
         "Communication Error! Call to Tarn_File_Read returned GEN_ERROR_PROCESSING,"},
        {142, "Tarn_File_Dir_FindFirst", true,
         "Communication Error! Call to Tarn_File_Dir_FindFirst returned GEN_FS_ERR_FIND\r\n"
         "*** Need to update for new error codes ***"},
        {0, "Tarn_Close", true,
         "Communication Error! Call to Tarn_Close returned GEN_OK\r\n"
         "*** Need to update for new error codes ***"},
        {-5, "Tarn_File_Write", true,
         "Communication Error! Call to Tarn_File_Write returned Unknown error code: -5\r\n"
         "*** Need to update for new error codes ***"},
    };
    for (const Case& c : cases) {
        const std::string got = c.fileSystem ? FileSystemStatusSentence(c.code, c.call)
                                             : ContextStatusSentence(c.code, c.call);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(StatusText, LongestFileSystemSentenceFitsItsBuffer) {
    // The longest call name with the longest row name and the longest number.
    for (int code : {157, INT_MIN}) {
        // INT_MIN prints as -2147483648, eleven characters, the longest an int of 32 bits can
        // give.
        const std::string s = FileSystemStatusSentence(code, "Tarn_File_Dir_FindFirst");
        // Strictly below 255 means at most 254 characters, which leaves one byte of 255 for the
        // terminating null.
        EXPECT_LT(s.size(), 255u) << s;
    }
}

} // namespace
