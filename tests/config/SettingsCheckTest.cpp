// The last look at a generated settings document before it is uploaded.
#include "SensorFileSystem.h"
#include "TestFiles.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Puts one well-formed settings document, and variants of it with one or two texts replaced,
// through CheckSettingsText. Each row pairs a document and an expected serial with the message
// that must come back, and an empty message stands for acceptance. The base text passes with
// serial 4711, so a rejected row fails because of its own replacement or serial.
const char kText[] = "<?xml version=\"1.0\" ?>\r\n<GeneralSettings>\r\n"
                     "    <Device_Serial_Number>4711</Device_Serial_Number>\r\n"
                     "    <Hardware_Rev>3</Hardware_Rev>\r\n"
                     "    <Boresight_X>320</Boresight_X>\r\n"
                     "    <Boresight_Y>240</Boresight_Y>\r\n"
                     "    <DPI>500</DPI>\r\n"
                     "    <Override_Trigger>0</Override_Trigger>\r\n"
                     "    <Override_Heartbeat>5</Override_Heartbeat>\r\n"
                     "    <PD_Level>2</PD_Level>\r\n"
                     "    <Policy_Key>1</Policy_Key>\r\n"
                     "</GeneralSettings>\r\n";

using corvtest::Replace;

TEST(SettingsCheck, FirstFailureIsNamed) {
    struct Case {
        std::string text;
        int serial;
        const char* message; // "" = fit to upload
    };
    const std::string t = kText;
    // A missing element reads as 0: without its serial tag the document fails against 4711 but
    // passes when 0 is expected. In the doubled DPI row 650 is accepted and the 900 after it is
    // never judged, while a stray end tag ahead of the start tag leaves no value, hence 0.
    const Case cases[] = {
        {t, 4711, ""},
        {t, 4712, "Invalid Device Serial Number value: 4711 (Should be: 4712)"},
        {Replace(t, "<Device_Serial_Number>4711</Device_Serial_Number>", ""), 4711,
         "Invalid Device Serial Number value: 0 (Should be: 4711)"},
        {Replace(t, "<Device_Serial_Number>4711</Device_Serial_Number>", ""), 0, ""},
        {Replace(t, ">3<", ">70000<"), 4711, "Invalid Hardware Rev value: 70000"},
        {Replace(t, ">320<", ">199<"), 4711, "Invalid Boresight-X value: 199"},
        {Replace(t, ">240<", ">501<"), 4711, "Invalid Boresight-Y value: 501"},
        {Replace(t, ">500<", ">800<"), 4711, "Invalid DPI value: 800"},
        {Replace(t, "<DPI>500</DPI>", ""), 4711, "Invalid DPI value: 0"},
        {Replace(t, "<Override_Trigger>0<", "<Override_Trigger>-1<"), 4711,
         "Invalid Override Trigger value: -1"},
        {Replace(t, ">5<", ">6<"), 4711, "Invalid Override Heartbeat value: 6"},
        {Replace(t, "<PD_Level>2<", "<PD_Level>9<"), 4711, "Invalid PD Level value: 9"},
        {Replace(t, "<Policy_Key>1<", "<Policy_Key>7<"), 4711, "Invalid Policy Key value: 7"},
        // The value is what lies between the first start tag and the first
        // end tag of the name.
        {Replace(t, "<DPI>500</DPI>", "<DPI>650</DPI><DPI>900</DPI>"), 4711, ""},
        {Replace(t, "<DPI>500</DPI>", "</DPI><DPI>500</DPI>"), 4711, "Invalid DPI value: 0"},
        // Two faults: the earlier check wins.
        {Replace(Replace(t, ">500<", ">800<"), ">320<", ">100<"), 4711,
         "Invalid Boresight-X value: 100"},
    };
    for (const Case& c : cases) {
        SensorFileSystem files;
        // Seeding the message proves that the check writes it on both outcomes: an accepted
        // document must clear it to empty, not just leave it alone.
        std::strcpy(files.m_Message, "stale");
        const bool fit =
            files.CheckSettingsText(c.text.data(), static_cast<int>(c.text.size()), c.serial);
        // The verdict is derived from the message column, so a row can't expect a rejection
        // without a message.
        EXPECT_EQ(fit, *c.message == '\0') << c.message;
        EXPECT_STREQ(files.m_Message, c.message);
    }
}

} // namespace
