// SPDX-License-Identifier: MIT
// What kolvane mqtt refuses before it starts, and a broker that refuses it.
#include "mqtt/broker.hpp"
#include "support/site.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace mqtt_test {
namespace {

struct UsageCase {
    std::vector<std::string> args;
    std::string hosts;    // the hosts file's text
    std::string message;  // in the one line on standard error
};

TEST(MqttUsage, NamesAndSecretsThatWouldGoWrongAreRefusedOnOneLine) {
    const std::string meter = "127.0.0.1:1502 em133";
    const std::vector<UsageCase> cases{
        {{"--prefix", "site/+"}, meter, "--prefix 'site/+' holds '+'"},
        {{"--prefix", "site/#"}, meter, "--prefix 'site/#' holds"},
        {{"--prefix", "/site"}, meter, "has an empty level"},
        {{"--prefix", "site//meters"}, meter, "has an empty level"},
        {{"--discovery-prefix", "$SYS"}, meter, "starts with '$'"},
        {{}, meter + " name=***", "name=*** has no letter or digit"},
        {{},
         meter + " name=\"Main Board\"\n127.0.0.1:1503 em133 name=main_board",
         "make the same topic level 'main_board'"},
        {{"--broker", "mqtt://user:secret@127.0.0.1"}, meter, "no user or password in the URL"},
        {{"--password", "x"}, meter, "--password"},
        {{"--broker", "http://127.0.0.1"}, meter, "expected mqtt://HOST[:PORT]"},
        {{"--ca-file", "/etc/hosts"}, meter, "need an mqtts:// broker"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args{"mqtt", "--hosts", collect_test::hosts_file(c.hosts + "\n")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const cli_test::Outcome outcome = cli_test::run_tool(args);
        EXPECT_EQ(outcome.exit_status, 2);
        const auto lines = cli_test::lines_of(outcome.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.front().find(c.message), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("secret"), std::string::npos);  // never echoed
    }
}

struct BrokerCase {
    std::string what;
    BrokerOptions broker;
    std::string credentials;  // the --credentials file's line; empty: none
    bool other_ca = false;    // --ca-file names a certificate that did not sign the broker's
    std::string refusal;      // in the line on standard error; empty: connects
};

TEST(MqttBroker, RefusalsAreToldOnOneLineAndAcceptedConnectionsAnnounceThemselves) {
    const std::vector<BrokerCase> cases{
        {"wrong password",
         {.user = "kolvane", .password = "right", .tls = false, .persistence = false},
         "kolvane:wrong",
         false,
         "not authorised"},
        {"right password",
         {.user = "kolvane", .password = "right", .tls = false, .persistence = false},
         "kolvane:right",
         false,
         ""},
        {"untrusted certificate",
         {.user = "", .password = "", .tls = true, .persistence = false},
         "",
         true,
         "certificate verify failed"},
        {"trusted certificate and password",
         {.user = "kolvane", .password = "right", .tls = true, .persistence = false},
         "kolvane:right",
         false,
         ""},
    };
    collect_test::SiteMeter meter(ksim::Model::em133, 1201003, 5, 5);
    const std::string hosts = collect_test::hosts_file(meter.address() + " em133\n");
    for (const BrokerCase& c : cases) {
        SCOPED_TRACE(c.what);
        Broker broker(c.broker);
        const std::string dir = cli_test::fresh_dir("credentials");
        std::vector<std::string> args{"--hosts", hosts};
        if (!c.credentials.empty()) {
            std::ofstream(dir + "/mqtt.secret") << c.credentials << "\n";
            args.insert(args.end(), {"--credentials", dir + "/mqtt.secret"});
        }
        if (c.broker.tls) {
            std::string ca = broker.ca_file();
            if (c.other_ca) {
                Broker other({.user = "", .password = "", .tls = true, .persistence = false});
                ca = dir + "/other.crt";
                std::ofstream(ca) << cli_test::read_file(other.ca_file());
            }
            args.insert(args.end(), {"--ca-file", ca});
        }
        auto bridge = start_bridge(broker, args);
        if (c.refusal.empty()) {
            Subscriber watcher(broker, {"kolvane/status"}, false, c.broker.user, c.broker.password);
            EXPECT_TRUE(watcher.wait_for([&](const std::vector<Message>&) {
                const auto status = watcher.last("kolvane/status");
                return status && status->payload == "online";
            }));
        } else {
            const std::string line = bridge->read_err_line();
            EXPECT_NE(line.find(broker.url()), std::string::npos) << line;
            EXPECT_NE(line.find(c.refusal), std::string::npos) << line;
        }
        bridge->signal(SIGTERM);
        const cli_test::Outcome outcome = bridge->finish();
        EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
        // One line for one reason, however often it is tried again.
        EXPECT_LE(cli_test::lines_of(outcome.err).size(), 1u) << outcome.err;
    }
}

}  // namespace
}  // namespace mqtt_test
