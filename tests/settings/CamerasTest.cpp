// The cameras of device.ini: an older [DEVICE] taken over as CAMERA1, what --set, --show-settings,
// --set-password camera:NAME and --remove-camera do with them, what loading makes of values it
// cannot take, and the log-in taken out of an address.

#include "app/settings/CameraNames.h"
#include "app/settings/PasswordCipher.h"
#include "app/settings/SettingsCommands.h"
#include "app/settings/SettingsStore.h"
#include "base/CameraAddress.h"
#include "mail/text/TextCodec.h"
#include "tests/settings/MessageCapture.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

class CamerasTest : public ::testing::Test {
protected:
    int Set(const std::vector<std::string>& assignments) {
        m_err.str({});
        return settingscli::SetSettings(m_dir.folder(), assignments, m_err);
    }
    int SetPassword(const std::string& account, const std::string& line) {
        m_err.str({});
        std::istringstream in(line + "\n");
        return settingscli::SetPassword(m_dir.folder(), account, in, m_err, false);
    }
    Settings Loaded(std::vector<std::string>* notes = nullptr) {
        Settings settings;
        std::vector<std::string> said = LoadSettings(settings, m_dir.folder(), m_sink);
        if (notes)
            *notes = said;
        return settings;
    }
    std::string Shown() {
        std::ostringstream out;
        EXPECT_EQ(settingscli::ShowSettings(m_dir.folder(), out, m_err), settingscli::kOk);
        return out.str();
    }
    std::string DeviceIni() const { return TempDir::ReadFile(m_dir.path() / "device.ini"); }
    void WriteDeviceIni(const std::string& utf8) const {
        TempDir::WriteFile(m_dir.path() / "device.ini", text::Utf8ToSjis(utf8));
    }

    TempDir m_dir;
    MessageCapture m_sink;
    std::ostringstream m_err;
};

// The single camera of an older device.ini becomes camera 1, written back as CAMERA1 with no
// [DEVICE] left; saved again, the bytes stay.
TEST_F(CamerasTest, AnOlderDeviceSectionIsTakenOverAsCameraOne) {
    WriteDeviceIni("; kept\r\n[DEVICE]\r\nSELECT=ソニー カメラ\r\nWIDTH=640\r\nHEIGHT=480\r\n");
    const Settings loaded = Loaded();
    ASSERT_EQ(loaded.device.cameras.size(), 1u);
    EXPECT_EQ(loaded.device.cameras[0].type, CameraType::Usb);
    EXPECT_EQ(loaded.device.cameras[0].address, "ソニー カメラ");
    ASSERT_TRUE(SaveSettings(loaded, m_dir.folder(), m_sink));
    const std::string expected = text::Utf8ToSjis("; kept\r\n"
                                                  "\r\n"
                                                  "[CAMERA1]\r\n"
                                                  "NAME=camera1\r\n"
                                                  "TYPE=usb\r\n"
                                                  "ADDRESS=ソニー カメラ\r\n"
                                                  "USER=\r\n"
                                                  "WIDTH=640\r\n"
                                                  "HEIGHT=480\r\n");
    EXPECT_EQ(DeviceIni(), expected);
    ASSERT_TRUE(SaveSettings(Loaded(), m_dir.folder(), m_sink));
    EXPECT_EQ(DeviceIni(), expected);
    // The old names still reach camera 1 from scripts.
    ASSERT_EQ(Set({"DEVICE.SELECT=USB Cam", "device.width=320"}), settingscli::kOk) << m_err.str();
    EXPECT_EQ(Loaded().device.cameras[0].address, "USB Cam");
    EXPECT_EQ(Loaded().device.cameras[0].width, 320);
}

TEST_F(CamerasTest, SettingTheNextCameraAddsItAndShowSettingsListsEach) {
    ASSERT_EQ(
        Set({"CAMERA2.TYPE=mjpeg", "CAMERA2.ADDRESS=http://192.0.2.5/video", "CAMERA2.NAME=garden",
             "CAMERA3.TYPE=RTSP", "CAMERA3.ADDRESS=rtsps://cam.example.jp/live"}),
        settingscli::kOk)
        << m_err.str();
    const Settings loaded = Loaded();
    ASSERT_EQ(loaded.device.cameras.size(), 3u);
    EXPECT_EQ(loaded.device.cameras[1].type, CameraType::Mjpeg);
    EXPECT_EQ(loaded.device.cameras[2].type, CameraType::Rtsp);
    const std::string shown = Shown();
    for (const char* line :
         {"CAMERA1.NAME=camera1\nCAMERA1.TYPE=usb\nCAMERA1.ADDRESS=\n",
          "CAMERA2.NAME=garden\nCAMERA2.TYPE=mjpeg\nCAMERA2.ADDRESS=http://192.0.2.5/video\n"
          "CAMERA2.USER=\nCAMERA2.PASSWORD=\nCAMERA2.WIDTH=352\nCAMERA2.HEIGHT=288\n",
          "CAMERA3.NAME=camera3\nCAMERA3.TYPE=rtsp\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    EXPECT_LT(shown.find("CAMERA3.HEIGHT"), shown.find("APPLICATION.LOGFILE"));
}

TEST_F(CamerasTest, RefusedCameraValuesChangeNothing) {
    ASSERT_EQ(Set({"CAMERA2.TYPE=rtsp", "CAMERA2.NAME=garden"}), settingscli::kOk);
    const std::string before = DeviceIni();
    const struct {
        std::vector<std::string> assignments;
        const char* says;
    } cases[] = {
        {{"CAMERA4.NAME=gap"},
         "CAMERA4.NAME は番号が飛んでいます（今はカメラが2台。次に足せるのは CAMERA3 です）"},
        {{"CAMERA9.NAME=ninth"}, "知っている設定"},
        {{"CAMERA0.NAME=none"}, "知っている設定"},
        {{"CAMERA2.TYPE=ftp"}, "は usb、rtsp、mjpeg、snapshot のどれかです"},
        {{"CAMERA2.ADDRESS=http://192.0.2.5/video"}, "CAMERA2.ADDRESS は TYPE rtsp に合いません"},
        {{"CAMERA1.TYPE=snapshot", "CAMERA1.ADDRESS=/dev/video0"}, "TYPE snapshot に合いません"},
        {{"CAMERA2.NAME=front,back"}, "は「,」か「;」を含みます"},
        {{"CAMERA2.NAME=前；後"}, "は「,」か「;」を含みます"},
        {{"CAMERA2.NAME=two\rlines"}, "は改行や制御文字を含みます"},
        {{"CAMERA2.NAME=" + std::string(33, 'x')}, "は32文字までです"},
        {{"CAMERA2.NAME=ＣＡＭＥＲＡ１"}, "CAMERA2.NAME は CAMERA1 と同じ名前です"},
        {{"CAMERA1.NAME= Garden"}, "CAMERA2.NAME は CAMERA1 と同じ名前です"},
        {{"CAMERA2.NAME="}, "CAMERA2.NAME が必要です"},
        {{"CAMERA2.PASSWORD=secret"}, "--set-password camera:NAME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assignments.back());
        EXPECT_EQ(Set(c.assignments), settingscli::kRefused);
        EXPECT_NE(m_err.str().find(c.says), std::string::npos) << m_err.str();
        EXPECT_EQ(DeviceIni(), before);
    }
}

// A value loading cannot take reads as the default, and the log says which and why.
TEST_F(CamerasTest, StoredValuesThatCannotBeTakenReadAsTheDefaultWithANote) {
    const struct {
        const char* deviceIni;
        std::vector<std::string> names;
        const char* note; // "" for none
        CameraType secondType = CameraType::Usb;
        const char* secondAddress = "";
    } cases[] = {
        {"[CAMERA1]\nNAME=door\n[CAMERA2]\nTYPE=ftp\nADDRESS=/dev/video2\n",
         {"door", "camera2"},
         "[CAMERA2] TYPE は usb、rtsp、mjpeg、snapshot のどれでもない",
         CameraType::Usb,
         "/dev/video2"},
        {"[CAMERA1]\n[CAMERA2]\nTYPE=rtsp\nADDRESS=http://192.0.2.5/\n",
         {"camera1", "camera2"},
         "[CAMERA2] ADDRESS は TYPE に合わない",
         CameraType::Rtsp},
        {"[CAMERA1]\nNAME=a;b\n[CAMERA2]\nNAME=garden\n",
         {"camera1", "garden"},
         "[CAMERA1] NAME は名前に使えない文字"},
        {"[CAMERA1]\nNAME=Garden\n[CAMERA2]\nNAME=ｇａｒｄｅｎ\n",
         {"Garden", "camera2"},
         "[CAMERA2] NAME は前のカメラと同じ名前"},
        // A missing number closes up; a name already taken by another gets a suffix.
        {"[CAMERA1]\nNAME=camera2\n[CAMERA3]\n", {"camera2", "camera2_2"}, ""},
        {"[CAMERA2]\nTYPE=snapshot\nADDRESS=HTTPS://192.0.2.9/still.jpg\n", {"camera1"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceIni);
        WriteDeviceIni(c.deviceIni);
        std::vector<std::string> notes;
        const Settings loaded = Loaded(&notes);
        std::vector<std::string> names;
        for (const CameraSettings& camera : loaded.device.cameras)
            names.push_back(camera.name);
        EXPECT_EQ(names, c.names);
        std::string said;
        for (const std::string& note : notes)
            said += note + "\n";
        EXPECT_EQ(said.empty(), *c.note == '\0') << said;
        EXPECT_NE(said.find(c.note), std::string::npos) << said;
        if (loaded.device.cameras.size() > 1) {
            EXPECT_EQ(loaded.device.cameras[1].type, c.secondType);
            EXPECT_EQ(loaded.device.cameras[1].address, c.secondAddress);
        }
    }
}

// A saved file keeps a value loading refused until the camera's key is changed.
TEST_F(CamerasTest, ARefusedValueStaysInTheFileUntilChanged) {
    WriteDeviceIni("[CAMERA1]\r\nNAME=door\r\nTYPE=rstp\r\nADDRESS=rtsp://192.0.2.4/\r\n");
    ASSERT_TRUE(SaveSettings(Loaded(), m_dir.folder(), m_sink));
    EXPECT_NE(DeviceIni().find("TYPE=rstp\r\n"), std::string::npos);
    EXPECT_NE(DeviceIni().find("ADDRESS=rtsp://192.0.2.4/\r\n"), std::string::npos);
    ASSERT_EQ(Set({"CAMERA1.TYPE=rtsp"}), settingscli::kOk) << m_err.str();
    EXPECT_EQ(Loaded().device.cameras[0].type, CameraType::Rtsp);
    EXPECT_EQ(Loaded().device.cameras[0].address, "rtsp://192.0.2.4/");
}

// The camera's password: by --set-password camera:NAME (the name folded), or taken out of an
// address given with it; enciphered in device.ini and never shown.
TEST_F(CamerasTest, ACameraPasswordIsKeptEncipheredAndNeverShown) {
    ASSERT_EQ(Set({"CAMERA2.TYPE=rtsp", "CAMERA2.NAME=Garden"}), settingscli::kOk);
    std::filesystem::permissions(m_dir.path() / "device.ini", std::filesystem::perms(0644));
    ASSERT_EQ(SetPassword("camera:ｇａｒｄｅｎ", "s3cret-one"), settingscli::kOk) << m_err.str();
    EXPECT_EQ(Loaded().device.cameras[1].password, "s3cret-one");
    // Holding a password, the file is its owner's alone.
    EXPECT_EQ(std::filesystem::status(m_dir.path() / "device.ini").permissions() &
                  std::filesystem::perms(077),
              std::filesystem::perms::none);
    EXPECT_EQ(SetPassword("camera:porch", "x"), settingscli::kNoSuchCamera);
    EXPECT_NE(m_err.str().find("（カメラ: camera1, Garden）"), std::string::npos) << m_err.str();

    ASSERT_EQ(Set({"CAMERA2.ADDRESS=rtsp://ad%20min:p%40ss@word@[2001:db8::5]:8554/live"}),
              settingscli::kOk)
        << m_err.str();
    const CameraSettings camera = Loaded().device.cameras[1];
    EXPECT_EQ(camera.address, "rtsp://[2001:db8::5]:8554/live");
    EXPECT_EQ(camera.user, "ad min");
    EXPECT_EQ(camera.password, "p@ss@word");
    const std::string file = DeviceIni();
    EXPECT_NE(file.find("PASSWORD=" + EncipherPassword("p@ss@word", m_sink) + "\r\n"),
              std::string::npos);
    const std::string shown = Shown();
    EXPECT_NE(shown.find("CAMERA2.PASSWORD=********\n"), std::string::npos);
    for (const std::string& text : {file, shown, m_err.str()}) {
        EXPECT_EQ(text.find("p@ss"), std::string::npos);
        EXPECT_EQ(text.find("p%40ss"), std::string::npos);
    }
    // A password written into device.ini's address by hand moves on the next save.
    WriteDeviceIni("[CAMERA1]\nTYPE=mjpeg\nADDRESS=http://me:hand@192.0.2.8/v\n");
    std::vector<std::string> notes;
    const Settings handWritten = Loaded(&notes);
    EXPECT_EQ(handWritten.device.cameras[0].password, "hand");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].find("hand"), std::string::npos);
    EXPECT_EQ(Shown().find("hand"), std::string::npos);
    ASSERT_TRUE(SaveSettings(handWritten, m_dir.folder(), m_sink));
    EXPECT_EQ(DeviceIni().find("hand"), std::string::npos);
    EXPECT_EQ(Loaded().device.cameras[0].password, "hand");
}

TEST_F(CamerasTest, RemovingACameraMovesTheLaterOnesUpWithTheirPasswords) {
    ASSERT_EQ(Set({"CAMERA2.NAME=garden", "CAMERA3.NAME=porch"}), settingscli::kOk);
    ASSERT_EQ(SetPassword("camera:porch", "porch-pw"), settingscli::kOk);
    std::ostringstream out;
    EXPECT_EQ(settingscli::RemoveCamera(m_dir.folder(), "nowhere", out, m_err),
              settingscli::kNoSuchCamera);
    ASSERT_EQ(settingscli::RemoveCamera(m_dir.folder(), "GARDEN", out, m_err), settingscli::kOk);
    const Settings loaded = Loaded();
    ASSERT_EQ(loaded.device.cameras.size(), 2u);
    EXPECT_EQ(loaded.device.cameras[1].name, "porch");
    EXPECT_EQ(loaded.device.cameras[1].password, "porch-pw");
    EXPECT_EQ(DeviceIni().find("[CAMERA3]"), std::string::npos);
    ASSERT_EQ(settingscli::RemoveCamera(m_dir.folder(), "camera1", out, m_err), settingscli::kOk);
    EXPECT_EQ(settingscli::RemoveCamera(m_dir.folder(), "porch", out, m_err),
              settingscli::kRefused); // the last one stays
    EXPECT_EQ(Loaded().device.cameras.size(), 1u);
}

TEST(CameraAddress, ALogInIsTakenOutOfTheAddress) {
    const struct {
        const char* given;
        const char* address;
        const char* user;
        const char* password;
        const char* shown;
    } cases[] = {
        {"rtsp://admin@192.0.2.1/live", "rtsp://192.0.2.1/live", "admin", "",
         "rtsp://192.0.2.1/live"},
        {"rtsp://admin:secret@192.0.2.1:554/live", "rtsp://192.0.2.1:554/live", "admin", "secret",
         "rtsp://192.0.2.1:554/live"},
        {"http://us%65r:p%25w%3A@cam.example.jp/v", "http://cam.example.jp/v", "user",
         "p%w:", "http://cam.example.jp/v"},
        {"https://me:p@ss@cam/v?a=1", "https://cam/v?a=1", "me", "p@ss", "https://cam/v?a=1"},
        {"rtsps://me:pw@[2001:db8::1]:322/s", "rtsps://[2001:db8::1]:322/s", "me", "pw",
         "rtsps://[2001:db8::1]:322/s"},
        {"rtsp://[2001:db8::1]:554/s", "rtsp://[2001:db8::1]:554/s", "", "",
         "rtsp://[2001:db8::1]:554/s"},
        {"http://cam/snap.cgi?user=a&pwd=b&Token=c#x", "http://cam/snap.cgi?user=a&pwd=b&Token=c#x",
         "", "", "http://cam/snap.cgi?user=a&pwd=****&Token=****#x"},
        {"http://cam/a@b", "http://cam/a@b", "", "", "http://cam/a@b"}, // "@" past the host
        {"USB Camera @ desk", "USB Camera @ desk", "", "", "USB Camera @ desk"},
        {"/dev/video0", "/dev/video0", "", "", "/dev/video0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const CameraAddressParts parts = SplitCameraAddress(c.given);
        EXPECT_EQ(parts.address, c.address);
        EXPECT_EQ(parts.user, c.user);
        EXPECT_EQ(parts.password, c.password);
        EXPECT_EQ(ShownCameraAddress(c.given), c.shown);
    }
}

TEST(CameraNames, FoldedNamesMatchAcrossWidthAndCase) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Garden", "ｇａｒｄｅｎ", true}, {"ｶﾒﾗ", "カメラ", true},      {" 玄関 ", "玄関", true},
        {"ＣＡＭ１", "cam1", true},       {"garden", "garden2", false}, {"門", "玄関", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FoldCameraName(c.a) == FoldCameraName(c.b), c.same) << c.a << " / " << c.b;
}

} // namespace
