// The notices of what keeps requests unanswered: once when a cause starts, once when it is
// over, the short state meanwhile; which failures are the same cause; the lines of causes
// that the tests with real servers do not reach.

#include "app/report/FaultNotices.h"

#include "tests/service/ServiceTestSupport.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using Area = CFaultNotices::Area;

} // namespace

TEST(FaultNotices, ACauseIsSaidWhenItStartsChangesOrEndsAndNotWhileItLasts) {
    struct Step {
        bool fail; // else Clear
        Area area;
        const char* key;
        Lines said;
        const char* state;
    };
    const Step steps[] = {
        {false, Area::Pop3, "", {}, ""}, // nothing was wrong: nothing is over
        {true, Area::Pop3, "refused", {"pop3 refused"}, "エラー: POP3サーバ"},
        {true, Area::Pop3, "refused", {}, "エラー: POP3サーバ"},
        {true, Area::Pop3, "timeout", {"pop3 timeout"}, "エラー: POP3サーバ"},
        {true, Area::Picture, "full", {"picture full"}, "エラー: POP3サーバ・写真"},
        {false, Area::Pop3, "", {CFaultNotices::kPop3Over}, "エラー: 写真"},
        {false, Area::Pop3, "", {}, "エラー: 写真"},
        {true, Area::Smtp, "550", {"smtp 550"}, "エラー: SMTPサーバ・写真"},
        {false, Area::Smtp, "", {CFaultNotices::kSmtpOver}, "エラー: 写真"},
        {false, Area::Picture, "", {CFaultNotices::kPictureOver}, ""},
        {true, Area::Settings, "", {"settings "}, "エラー: 設定ファイル"}, // an empty key counts
        {false, Area::Settings, "", {CFaultNotices::kSettingsOver}, ""},
    };
    RecordingLog log;
    CFaultNotices notices(log);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        log.Clear();
        if (step.fail) {
            const char* names[] = {"pop3 ", "smtp ", "picture ", "settings "};
            notices.Fail(step.area, step.key,
                         names[static_cast<int>(step.area)] + std::string(step.key));
        } else {
            notices.Clear(step.area);
        }
        EXPECT_EQ(log.screen, step.said);
        EXPECT_EQ(notices.State(), step.state);
    }
}

TEST(FaultNotices, ARefusalIsTheSameCauseAsLongAsItsReplyCodeIs) {
    auto refused = [](MailErrorCode code, const char* reply) {
        return ServerFault{{code, 0, reply}, "smtp.example.com:465", "camera"};
    };
    const struct {
        const char* name;
        ServerFault a, b;
        bool same;
    } cases[] = {
        {"a session id at the end",
         refused(MailErrorCode::LoginRefused, "535 5.7.8 Bad credentials a1b2 - gsmtp"),
         refused(MailErrorCode::LoginRefused, "535 5.7.8 Bad credentials c3d4 - gsmtp"), true},
        {"another reply code", refused(MailErrorCode::CommandRefused, "550 5.1.1 no such user"),
         refused(MailErrorCode::CommandRefused, "552 5.3.4 message too big"), false},
        {"another POP3 response code",
         refused(MailErrorCode::LoginRefused, "-ERR [AUTH] Authentication failed."),
         refused(MailErrorCode::LoginRefused, "-ERR [SYS/TEMP] Try again later."), false},
        {"another cause", refused(MailErrorCode::Refused, "smtp.example.com"),
         refused(MailErrorCode::NoAnswer, "smtp.example.com"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ServerFaultKey(c.a, true) == ServerFaultKey(c.b, true), c.same);
    }
}

// The causes the check cycle's tests with real servers do not reach.
TEST(FaultNotices, ALineNamesServerAccountAndTheSystemsReason) {
    const struct {
        ServerFault fault;
        std::string line;
    } cases[] = {
        {{{MailErrorCode::LoginRefused, 0, "535 5.7.8 Bad credentials"},
          "smtp.example.com:465",
          "camera@example.com"},
         "ERROR : SMTPサーバ smtp.example.com:465 にアカウント camera@example.com でログインでき"
         "ません: ログインが拒否されました (535 5.7.8 Bad credentials)"},
        {{{MailErrorCode::Unreachable, ENETUNREACH, "smtp.example.com"},
          "smtp.example.com:465",
          ""},
         "ERROR : SMTPサーバ smtp.example.com:465 で返信を送れません: 接続できません (ネットワーク"
         "に到達できません (Network is unreachable))"},
        {{{MailErrorCode::TokenNeedsTls, 0, ""}, "smtp.example.com:25", ""},
         "ERROR : SMTPサーバ smtp.example.com:25 で返信を送れません: "
         "サーバがSSL/TLSにもSTLS/STARTTLSに"
         "も対応していないため、アクセストークンを送りません（サーバが対応しているはずなら、経路の"
         "途中で"
         "対応が取り除かれたおそれがあります）。SSL/TLSで接続するには次を設定してください: "
         "MAIL.SMTP_SECURITY=tls"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SmtpFaultLine(c.fault), c.line);
}

// A token that could not be had names the authorization server by its host alone: a user part
// or a query of the configured address is not shown.
TEST(FaultNotices, ATokenFailureShowsNoMoreOfTheEndpointThanItsHost) {
    EXPECT_EQ(SignInFaultLine({MailErrorCode::AuthorizationFailed, 0, "invalid_client"},
                              "camera@example.com", "https://id:secret@auth.example.com/t?key=k"),
              "ERROR : 認可サーバ auth.example.com からアクセストークンを得られません: 認可サーバが"
              "要求を拒否しました (invalid_client)（依頼はサーバーに残します）");
}
