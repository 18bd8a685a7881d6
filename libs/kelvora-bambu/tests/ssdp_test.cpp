/*
 * Feeds hand-built announcement texts to the SSDP parser and checks the notice it returns, or that
 * it returns none. datagram() assembles a valid message with room for extra headers, and parse()
 * passes its bytes on with a source address. The tests go from a full message, through inputs that
 * must be refused, to the finer rules on letter case, address fallback, length limits and repeated
 * headers.
 */
#include "libs/kelvora-bambu/ssdp.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>

using namespace kelvora_bambu::bambu;

namespace {

std::uint32_t ip(char const* text)
{
    in_addr address {};
    inet_pton(AF_INET, text, &address);
    return ntohl(address.s_addr);
}

// The extra text follows the fixed headers, so a header repeated there comes later and wins over
// the fixed one. Each extra line must bring its own line break; the last one written here ends the
// header block. The default USN is in lower case, which shows that the parser raises it to
// capitals.
std::string datagram(std::string const& extra, std::string const& usn = "01p00a123456789",
    std::string const& first = "NOTIFY * HTTP/1.1")
{
    return first + "\r\nHOST: 239.255.255.250:1990\r\nNT: urn:bambulab-com:device:3dprinter:1\r\nUSN: " + usn
        + "\r\nDevModel.bambu.com: C12\r\n" + extra + "\r\n";
}

// The default source is a private address, which the parser can fall back on when Location gives
// no usable host.
std::optional<ssdp::Notice> parse(
    std::string const& text, std::optional<std::uint32_t> source = ip("192.168.1.20"))
{
    return ssdp::parse_notify(
        std::span(reinterpret_cast<std::uint8_t const*>(text.data()), text.size()), source);
}

}

TEST(Ssdp, ReadsAFullAnnouncement)
{
    auto notice = parse(
        datagram("Location: 10.0.0.7\r\nDevName.bambu.com: Shop P1S\r\nDevVersion.bambu.com: 01.08.00.00\r\n"
                 "DevConnect.bambu.com: lan\r\nDevBind.bambu.com: occupied\r\n\r\nignored: after blank"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->serial, "01P00A123456789");
    EXPECT_EQ(notice->model_code, "C12");
    EXPECT_EQ(notice->device_name, "Shop P1S");
    EXPECT_EQ(notice->firmware, "01.08.00.00");
    EXPECT_EQ(ssdp::format_ipv4(notice->host), "10.0.0.7");
    EXPECT_EQ(notice->mode, ssdp::Mode::Lan);
    EXPECT_EQ(notice->bound, true);
}

TEST(Ssdp, RejectsWhatIsNotAPrinterAnnouncement)
{
    struct Case {
        char const* name;
        std::string text;
        std::optional<std::uint32_t> source;
    };
    // datagram() has a fixed NT header, so the cases that vary NT build their own message.
    auto nt = [](std::string const& value) {
        return "NOTIFY * HTTP/1.1\r\nNT: " + value + "\r\nUSN: 01P00A1234\r\nDevModel.bambu.com: C12\r\n";
    };
    Case cases[] = {
        { "search response", datagram("", "01P00A123456789", "HTTP/1.1 200 OK"), ip("192.168.1.20") },
        { "empty", "", ip("192.168.1.20") },
        { "empty first line", "\r\nNOTIFY * HTTP/1.1\r\n", ip("192.168.1.20") },
        { "nt one short", nt("urn:bambulab-com:device:3dprinter:"), ip("192.168.1.20") },
        { "nt one long", nt("urn:bambulab-com:device:3dprinter:1x"), ip("192.168.1.20") },
        { "usn 7", datagram("", "01P00A1"), ip("192.168.1.20") },
        { "usn 33", datagram("", std::string(33, 'A')), ip("192.168.1.20") },
        { "usn colon", datagram("", "uuid:01P00A1234"), ip("192.168.1.20") },
        { "usn hyphen", datagram("", "01P00-A1234"), ip("192.168.1.20") },
        { "loopback source", datagram(""), ip("127.0.0.1") },
        { "outside shared range", datagram(""), ip("100.128.0.1") },
        { "link-local", datagram("Location: 169.254.1.1\r\n"), ip("169.254.1.2") },
        { "not ipv4", datagram(""), std::nullopt },
        { "no model", "NOTIFY * HTTP/1.1\r\nNT: urn:bambulab-com:device:3dprinter:1\r\nUSN: 01P00A1234\r\n",
            ip("192.168.1.20") },
        { "empty model", datagram("DevModel.bambu.com:\r\n"), ip("192.168.1.20") },
        { "not utf-8", datagram("DevName.bambu.com: \xff\xfe\r\n"), ip("192.168.1.20") },
        { "too long", datagram("X: " + std::string(4097, 'a') + "\r\n"), ip("192.168.1.20") },
    };
    for (auto const& c : cases)
        EXPECT_FALSE(parse(c.text, c.source)) << c.name;
}

TEST(Ssdp, FieldRules)
{
    // Header names, the method and the NT value match in either letter case. Without DevConnect
    // and DevBind the message is still accepted, with an unknown mode and no bound value.
    auto lower = parse("notify * HTTP/1.1\r\nnt: URN:BAMBULAB-COM:DEVICE:3DPRINTER:1\r\nusn: "
                       "01s00c1234\r\ndevmodel.BAMBU.com: C11\r\n");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->serial, "01S00C1234");
    EXPECT_EQ(lower->mode, ssdp::Mode::Unknown);
    EXPECT_EQ(lower->bound, std::nullopt);

    // A URL or a public address in location falls back to the source.
    EXPECT_EQ(ssdp::format_ipv4(parse(datagram("Location: http://10.0.0.7/\r\n"))->host), "192.168.1.20");
    EXPECT_EQ(ssdp::format_ipv4(parse(datagram("Location: 203.0.113.5\r\n"))->host), "192.168.1.20");
    // A usable Location makes up for a source that would be refused alone, as the loopback case
    // above shows.
    EXPECT_EQ(
        ssdp::format_ipv4(parse(datagram("Location: 172.16.0.9\r\n"), ip("127.0.0.1"))->host), "172.16.0.9");

    // Values, unlike header names, are matched by exact case: "LAN" is unknown, and "Free" gives
    // no answer rather than false.
    auto capitals = parse(datagram("DevConnect.bambu.com: LAN\r\nDevBind.bambu.com: Free\r\n"));
    EXPECT_EQ(capitals->mode, ssdp::Mode::Unknown);
    EXPECT_EQ(capitals->bound, std::nullopt);
    EXPECT_EQ(parse(datagram("DevConnect.bambu.com: cloud\r\nDevBind.bambu.com: free\r\n"))->bound, false);

    EXPECT_EQ(
        parse(datagram("DevName.bambu.com: " + std::string(200, 'n') + "\r\n"))->device_name->size(), 128u);
    // The limit counts bytes, and the cut keeps whole characters. Here the two-byte character
    // fills bytes 128 and 129, so cutting at 128 would split it and the name ends at 127.
    auto wide = parse(datagram("DevName.bambu.com: " + std::string(127, 'n') + "\xc3\xa9tail\r\n"));
    EXPECT_EQ(wide->device_name->size(), 127u);

    // A repeated header replaces the earlier one; a line without a colon is skipped.
    auto repeated
        = parse(datagram("no colon here\r\nDevName.bambu.com: first\r\nDevName.bambu.com: second\r\n"));
    EXPECT_EQ(repeated->device_name, "second");
}
