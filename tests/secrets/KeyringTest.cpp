// The desktop keyring as the program's secret store, against gnome-keyring in a private D-Bus
// session: what is written comes back, per folder and name, and a locked or absent keyring is
// told apart from a missing secret.

#include "app/runtime/MoveSecrets.h"
#include "app/settings/Keyring.h"
#include "app/settings/SettingsCommands.h"
#include "app/settings/SettingsStore.h"
#include "app/signin/OAuthTokens.h"
#include "tests/support/KeyringPeer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

constexpr SecretName kNames[] = {SecretName::Pop3Password, SecretName::SmtpPassword,
                                 SecretName::OAuthClientSecret, SecretName::RefreshToken};

TEST(Keyring, SecretsComeBackPerFolderAndNameAndAnEmptyOneIsRemoved) {
    KeyringPeer peer;
    ASSERT_TRUE(keyring::Reachable());
    for (SecretName name : kNames) {
        SCOPED_TRACE(SecretNameText(name));
        const std::string secret = std::string("pässwörd ") + SecretNameText(name);
        ASSERT_EQ(keyring::Write("/home/a/", name, secret), KeyringStatus::Ok);
        std::string value;
        EXPECT_EQ(keyring::Read("/home/a/", name, value), KeyringStatus::Ok);
        EXPECT_EQ(value, secret);
        EXPECT_EQ(keyring::Read("/home/b/", name, value), KeyringStatus::Missing);
        EXPECT_TRUE(value.empty());
    }
    ASSERT_EQ(keyring::Write("/home/a/", SecretName::Pop3Password, "second"), KeyringStatus::Ok);
    std::string value;
    EXPECT_EQ(keyring::Read("/home/a/", SecretName::Pop3Password, value), KeyringStatus::Ok);
    EXPECT_EQ(value, "second");
    ASSERT_EQ(keyring::Write("/home/a/", SecretName::Pop3Password, ""), KeyringStatus::Ok);
    EXPECT_EQ(keyring::Read("/home/a/", SecretName::Pop3Password, value), KeyringStatus::Missing);
}

TEST(Keyring, ALockedKeyringIsSaidAsSuchAndNothingIsWritten) {
    KeyringPeer peer;
    ASSERT_EQ(keyring::Write("/f/", SecretName::Pop3Password, "kept"), KeyringStatus::Ok);
    peer.Lock();
    std::string value;
    EXPECT_EQ(keyring::Read("/f/", SecretName::Pop3Password, value), KeyringStatus::Locked);
    EXPECT_TRUE(value.empty());
    EXPECT_EQ(keyring::Write("/f/", SecretName::SmtpPassword, "new"), KeyringStatus::Locked);
}

// With the keyring chosen, a sign-in goes there with its binding, and no file is written.
TEST(Keyring, ASignInIsKeptInTheKeyringWithWhereItCameFrom) {
    KeyringPeer peer;
    TempDir home;
    MailSettings mail;
    mail.secretStore = SecretStore::Keyring;
    mail.oauthProvider = "microsoft";
    mail.oauthClientId = "client-1";
    ASSERT_FALSE(oauthstore::Save(mail, home.folder(), "rt-1"));
    EXPECT_FALSE(std::filesystem::exists(home.path() / oauthstore::kFileName));
    MailError error;
    const oauthstore::SignIn stored = oauthstore::Load(mail, home.folder(), error);
    EXPECT_FALSE(error);
    EXPECT_EQ(stored.refreshToken, "rt-1");
    EXPECT_TRUE(oauthstore::BelongsTo(stored, mail));
    mail.oauthProvider = "google";
    EXPECT_FALSE(oauthstore::BelongsTo(stored, mail));
    peer.Lock();
    EXPECT_TRUE(oauthstore::Load(mail, home.folder(), error).refreshToken.empty());
    EXPECT_EQ(error.code, MailErrorCode::KeyringLocked);
}

// A setup made where a keyring answers keeps its secrets there; --move-secrets takes them to
// the files and back, all of them, and setup.ini holds none while the keyring has them.
TEST(Keyring, SecretsMoveBetweenTheStoresAndSetupIniHoldsNoneInTheKeyring) {
    KeyringPeer peer;
    TempDir home;
    std::ostringstream out, err;
    for (const char* account : {"pop3", "smtp"}) {
        std::istringstream in(std::string("pw-") + account + "\n");
        ASSERT_EQ(settingscli::SetPassword(home.folder(), account, in, err, false), 0) << err.str();
    }
    const auto setupIni = [&] { return TempDir::ReadFile(home.path() / "setup.ini"); };
    const auto loaded = [&] {
        Settings settings;
        struct : IMessageSink {
            void ShowMessage(const std::string&) override {}
        } quiet;
        LoadSettings(settings, home.folder(), quiet);
        return settings.mail;
    };
    EXPECT_EQ(loaded().secretStore, SecretStore::Keyring);
    EXPECT_EQ(setupIni().find("PASS"), std::string::npos);
    EXPECT_EQ(loaded().pop3Pass, "pw-pop3");

    const struct {
        const char* store;
        SecretStore expected;
        bool passwordsInFile;
    } moves[] = {{"file", SecretStore::File, true}, {"keyring", SecretStore::Keyring, false}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.store);
        ASSERT_EQ(secretscli::MoveSecrets(home.folder(), move.store, out, err), 0) << err.str();
        EXPECT_NE(out.str().find("POP3_PASS, SMTP_PASS"), std::string::npos);
        const MailSettings mail = loaded();
        EXPECT_EQ(mail.secretStore, move.expected);
        EXPECT_EQ(mail.pop3Pass, "pw-pop3");
        EXPECT_EQ(mail.smtpPass, "pw-smtp");
        EXPECT_EQ(setupIni().find("POP3_PASS") != std::string::npos, move.passwordsInFile);
        std::string inKeyring;
        EXPECT_EQ(keyring::Read(home.folder(), SecretName::Pop3Password, inKeyring),
                  move.passwordsInFile ? KeyringStatus::Missing : KeyringStatus::Ok);
    }

    // Locked: the secrets are not there for the check, and nothing is moved or lost.
    peer.Lock();
    const MailSettings locked = loaded();
    EXPECT_TRUE(locked.secretsUnread);
    EXPECT_TRUE(locked.pop3Pass.empty());
    EXPECT_EQ(secretscli::MoveSecrets(home.folder(), "file", out, err), 1);
    EXPECT_NE(err.str().find("何も移していません"), std::string::npos);
    EXPECT_EQ(setupIni().find("POP3_PASS"), std::string::npos);
}

// A camera's password goes where the mail's go: the keyring by the camera's number, device.ini
// then holding none, and --move-secrets takes it to device.ini (enciphered) and back. A locked
// keyring keeps it, and no camera may then be removed (the numbers would shift under it).
TEST(Keyring, ACameraPasswordIsKeptAndMovedWithTheMailSecrets) {
    KeyringPeer peer;
    TempDir home;
    std::ostringstream out, err;
    ASSERT_EQ(settingscli::SetSettings(home.folder(),
                                       {"CAMERA2.NAME=garden", "CAMERA2.TYPE=rtsp",
                                        "CAMERA2.ADDRESS=rtsp://viewer:from-url@192.0.2.3/live"},
                                       err),
              0)
        << err.str();
    std::istringstream in("typed-pw\n");
    ASSERT_EQ(settingscli::SetPassword(home.folder(), "camera:Garden", in, err, false), 0);
    const auto deviceIni = [&] { return TempDir::ReadFile(home.path() / "device.ini"); };
    const auto camera = [&] {
        Settings settings;
        struct : IMessageSink {
            void ShowMessage(const std::string&) override {}
        } quiet;
        LoadSettings(settings, home.folder(), quiet);
        return settings.device.cameras.at(1);
    };
    std::string inKeyring;
    EXPECT_EQ(keyring::Read(home.folder(), "CAMERA2.PASSWORD", inKeyring), KeyringStatus::Ok);
    EXPECT_EQ(inKeyring, "typed-pw");
    EXPECT_EQ(deviceIni().find("PASSWORD"), std::string::npos);
    EXPECT_EQ(deviceIni().find("from-url"), std::string::npos);
    EXPECT_EQ(camera().user, "viewer");

    for (const char* store : {"file", "keyring"}) {
        SCOPED_TRACE(store);
        ASSERT_EQ(secretscli::MoveSecrets(home.folder(), store, out, err), 0) << err.str();
        EXPECT_NE(out.str().find("CAMERA2.PASSWORD"), std::string::npos);
        EXPECT_EQ(camera().password, "typed-pw");
        const bool inFile = std::string(store) == "file";
        EXPECT_EQ(deviceIni().find("PASSWORD=") != std::string::npos, inFile);
        EXPECT_EQ(deviceIni().find("typed-pw"), std::string::npos);
        EXPECT_EQ(keyring::Read(home.folder(), "CAMERA2.PASSWORD", inKeyring),
                  inFile ? KeyringStatus::Missing : KeyringStatus::Ok);
    }

    peer.Lock();
    EXPECT_TRUE(camera().password.empty());
    EXPECT_EQ(settingscli::RemoveCamera(home.folder(), "camera1", out, err), 1);
    EXPECT_EQ(camera().name, "garden");
}

TEST(Keyring, NoSessionBusIsUnreachable) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrovamail-bus", 1);
    EXPECT_FALSE(keyring::Reachable());
    std::string value;
    EXPECT_EQ(keyring::Read("/f/", SecretName::Pop3Password, value), KeyringStatus::Unreachable);
    EXPECT_EQ(keyring::Write("/f/", SecretName::Pop3Password, "x"), KeyringStatus::Unreachable);
}

} // namespace
