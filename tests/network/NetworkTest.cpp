// Clients and servers against a peer written straight on ENet, over the loopback address.
#include "TestPeer.h"

#include "core/Bank.h"
#include "network/Address.h"
#include "network/Client.h"
#include "network/ENetPeer.h"
#include "network/Message.h"
#include "network/NetworkDriver.h"
#include "network/Server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/resource.h>
#include <unistd.h>
#include <memory>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // Takes the length from the bank and not from a terminator, so 0 bytes inside or at the end of
    // the payload stay visible to the comparisons.
    std::string Payload(Message* m)
    {
        if (!m->data) return "";
        return std::string(reinterpret_cast<const char*>(m->data->buf), m->data->GetSize());
    }

    // The caller owns the returned bank and releases it. For empty input the Poke is skipped and a
    // bank of size 0 comes back.
    Bank* BankOf(const std::string& bytes)
    {
        Bank* bank = Bank::Create(static_cast<int>(bytes.size()));
        if (!bytes.empty()) bank->Poke(0, bytes.data(), static_cast<int>(bytes.size()));
        return bank;
    }

    // A free UDP port: ENet picks one for a throw-away host.
    int FreePort()
    {
        // The port number is read before the probe's destructor closes its socket, which leaves
        // the port open for the server that is created next.
        TestPeer probe(true);
        return probe.Port();
    }

    // A client connected to a listening test peer.
    struct ClientLink
    {
        // Members are destroyed in reverse order: the messages first, then the client, and last
        // the host that the client is connected to.
        TestPeer debugger{true};
        std::unique_ptr<Client> client{Client::Create()};
        std::vector<std::unique_ptr<Message>> messages;

        // Both ends live in one thread, so neither makes progress unless it is serviced here.
        // Update hands over one message at a time and null when none is left; the list takes
        // ownership.
        void Step()
        {
            debugger.Pump();
            while (Message* m = client->Update(0)) messages.emplace_back(m);
        }

        // The client's Connect just starts the handshake, so this steps both ends until each has
        // seen it. The Connected message stays at messages[0], which is why the tests count later
        // messages from 1.
        bool Connect()
        {
            Address address("127.0.0.1", debugger.Port());
            if (!client->Connect(address)) return false;
            return WaitFor([&] { return !messages.empty() && debugger.connected.size() == 1; }, [&] { Step(); });
        }
    };
}

TEST(Network, DriverIsMadeOnFirstUseAndCanBeReplaced)
{
    NetworkDriver* driver = NetworkDriver::GetCurrent();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(NetworkDriver::GetCurrent(), driver);
    EXPECT_EQ(driver->GetClassName(), "NetworkDriver");
    // Clearing the current driver does not end the first one: the test still holds its pointer and
    // puts it back below.
    NetworkDriver::SetCurrent(nullptr);
    NetworkDriver* second = NetworkDriver::GetCurrent();
    EXPECT_NE(second, nullptr);
    NetworkDriver::SetCurrent(driver);
    EXPECT_EQ(NetworkDriver::GetCurrent(), driver);
    second->Release();      // no longer current: its end leaves the current driver alone
    // Reads the field itself, because GetCurrent would fill an empty one with a new driver.
    EXPECT_EQ(NetworkDriver::current, driver);
}

TEST(Network, AddressResolvesDottedTextAndNamesAndRefusesTheUnknown)
{
    Address dotted("127.0.0.1", 7777);
    // The host is kept in network byte order: the bytes 7f 00 00 01, read as a little-endian
    // number, give 0x0100007f. The port is an ordinary number.
    EXPECT_EQ(dotted.host, 0x0100007fu);
    EXPECT_EQ(dotted.port, 7777);
    Address wide("127.0.0.1", 0x12345);
    EXPECT_EQ(wide.port, 0x2345);   // the low 16 bits
    Address empty;
    EXPECT_EQ(empty.host, 0u);
    EXPECT_EQ(empty.port, 0);
    EXPECT_EQ(empty.text, "");
    // The top-level name "invalid" is reserved and never resolves. The failed lookup leaves host
    // 0, which Connect refuses below without making a peer.
    Address unknown("no-such-host.invalid", 7777);
    EXPECT_EQ(unknown.host, 0u);
    std::unique_ptr<Client> client(Client::Create());
    EXPECT_EQ(client->Connect(unknown), nullptr);
    EXPECT_EQ(client->peer, nullptr);
}

TEST(Network, ClientConnectsAndDisconnectsGracefully)
{
    ClientLink link;
    ASSERT_TRUE(link.Connect());
    ASSERT_EQ(link.messages.size(), 1u);
    EXPECT_EQ(link.messages[0]->id, Message::Connected);
    EXPECT_EQ(link.messages[0]->peer, link.client->peer);
    EXPECT_EQ(link.messages[0]->data, nullptr);

    // Remembered so that the pointer can be compared after the disconnect; the Disconnected
    // message itself carries no peer, unlike the Connected one.
    Peer* kept = link.client->peer;
    link.client->Disconnect(false);
    ASSERT_TRUE(WaitFor([&] { return link.messages.size() == 2; }, [&] { link.Step(); }));
    EXPECT_EQ(link.messages[1]->id, Message::Disconnected);
    EXPECT_EQ(link.messages[1]->peer, nullptr);
    EXPECT_EQ(link.client->peer, kept);     // kept until the next connect or a forced disconnect
    // The two ends learn of the disconnect in different steps, so the peer's event gets a wait of
    // its own.
    ASSERT_TRUE(WaitFor([&] { return link.debugger.disconnected.size() == 1; }, [&] { link.Step(); }));

    // The forced form clears the peer before it returns, with no Step needed.
    link.client->Disconnect(true);
    EXPECT_EQ(link.client->peer, nullptr);
    EXPECT_FALSE(link.client->Send(1, "x"));    // no peer, nothing to send to
}

TEST(Network, ClientSeesTheServerHangUp)
{
    ClientLink link;
    ASSERT_TRUE(link.Connect());
    // ENet queues the disconnect and sends it when the host is next serviced, which Step does. The
    // client never calls Disconnect here, yet gets the same message as if it had.
    enet_peer_disconnect(link.debugger.connected[0], 0);
    ASSERT_TRUE(WaitFor([&] { return link.messages.size() == 2; }, [&] { link.Step(); }));
    EXPECT_EQ(link.messages[1]->id, Message::Disconnected);
}

TEST(Network, ClientSendsEachSizeReliablyOnChannelZero)
{
    struct Case
    {
        int id;
        std::string text;
        std::string wire;
    };
    // The ids also check byte order and sign: 0x01020304 travels as 04 03 02 01, and -108 as 94 ff
    // ff ff.
    const Case cases[] = {
        {5, "", Wire(5)},                                 // empty text: the id alone
        {7, "ab", Wire(7, std::string("ab\0", 3))},       // the text and its 0 byte
        {-108, "boom", Wire(-108, std::string("boom\0", 5))},
        {0x01020304, "x", Wire(0x01020304, std::string("x\0", 2))},
    };
    ClientLink link;
    ASSERT_TRUE(link.Connect());
    // The trailing 3 and 1 must make no difference: the loop below expects channel 0 and the
    // reliable flag for every packet.
    for (const Case& c : cases) EXPECT_TRUE(link.client->Send(c.id, c.text, 3, 1));
    // The bank form: null data is the id alone; data is copied after the id.
    EXPECT_TRUE(link.client->Send(9, static_cast<Bank*>(nullptr), 0, 0));
    // The explicit length keeps the 0 in the middle; without it the string would end after its
    // first byte.
    Bank* data = BankOf(std::string("\x01\x00\x02", 3));
    EXPECT_TRUE(link.client->Send(10, data, 0, 0));
    // Released before any Step has run, so Send must not rely on the bank once it has returned.
    data->Release();

    const size_t expected = sizeof(cases) / sizeof(cases[0]) + 2;
    ASSERT_TRUE(WaitFor([&] { return link.debugger.received.size() == expected; }, [&] { link.Step(); }));
    for (size_t i = 0; i < expected; ++i)
    {
        const Packet& p = link.debugger.received[i];
        // Reliable packets on one channel arrive in the order sent, so the index tells them apart:
        // 0 to 3 are the table, 4 is the null bank and 5 the three bytes.
        std::string want = i < 4 ? cases[i].wire : (i == 4 ? Wire(9) : Wire(10, std::string("\x01\x00\x02", 3)));
        EXPECT_EQ(p.bytes, want) << "packet " << i;
        EXPECT_EQ(p.channel, 0) << "packet " << i;
        EXPECT_TRUE(p.flags & ENET_PACKET_FLAG_RELIABLE) << "packet " << i;
    }
}

TEST(Network, ClientReadsIdsAndPayloadsAndDropsShortPackets)
{
    struct Case
    {
        std::string wire;
        bool kept;
        int id;
        std::string payload;
    };
    const Case cases[] = {
        {"", false, 0, ""},
        {"\x01", false, 0, ""},
        {std::string("\x01\x02\x03", 3), false, 0, ""},
        {Wire(5), true, 5, ""},                                   // exactly 4 bytes: no data bank
        {Wire(7, std::string("ab\0", 3)), true, 7, std::string("ab\0", 3)},
        {Wire(-104), true, -104, ""},
    };
    ClientLink link;
    ASSERT_TRUE(link.Connect());
    // Removes the Connected message so that the list holds nothing but what the cases produce.
    link.messages.clear();
    ::ENetPeer* player = link.debugger.connected[0];
    for (const Case& c : cases) ASSERT_TRUE(link.debugger.Send(player, c.wire));
    // Sent reliably on the same channel, so it arrives after all the cases. Once id 99 is here,
    // the short packets have been handled too, and their absence means something.
    ASSERT_TRUE(link.debugger.Send(player, Wire(99)));    // marks the end
    ASSERT_TRUE(WaitFor([&] { return !link.messages.empty() && link.messages.back()->id == 99; }, [&] { link.Step(); }));

    // Walks the messages while the loop walks the cases; a dropped case does not advance it. Three
    // cases are kept, so it ends at 3, and with the end marker the list holds 4.
    size_t next = 0;
    for (const Case& c : cases)
    {
        if (!c.kept) continue;
        ASSERT_LT(next, link.messages.size());
        Message* m = link.messages[next++].get();
        EXPECT_EQ(m->id, c.id);
        EXPECT_EQ(m->peer, nullptr);
        EXPECT_EQ(m->data == nullptr, c.payload.empty());
        EXPECT_EQ(Payload(m), c.payload);
    }
    EXPECT_EQ(next + 1, link.messages.size());    // the short packets gave no message
}

TEST(Network, ConnectWhileConnectedDropsTheOldConnectionAtOnce)
{
    ClientLink link;
    ASSERT_TRUE(link.Connect());
    TestPeer second(true);
    Address address("127.0.0.1", second.Port());
    // Connects again with no Disconnect in between, so the client itself has to end the old
    // connection.
    Peer* peer = link.client->Connect(address);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(link.client->peer, peer);
    // Step pumps just the first peer, so the second is pumped beside it or its handshake would
    // never finish.
    ASSERT_TRUE(WaitFor([&] { return link.debugger.disconnected.size() == 1 && second.connected.size() == 1; },
                        [&] { link.Step(); second.Pump(); }));
    // The one slot of the client now carries the new connection.
    EXPECT_TRUE(link.client->Send(3, "again"));
    ASSERT_TRUE(WaitFor([&] { return second.received.size() == 1; }, [&] { link.Step(); second.Pump(); }));
    EXPECT_EQ(second.received[0].bytes, Wire(3, std::string("again\0", 6)));
}

namespace
{
    // A server with raw ENet clients.
    struct ServerLink
    {
        // Must stay above the server, whose initializer uses it: members are initialized in the
        // order they are declared.
        int port = FreePort();
        std::unique_ptr<Server> server{Server::Create(port)};
        std::vector<std::unique_ptr<Message>> messages;

        // Takes the raw clients as a list because the tests use one or two of them. They are
        // pumped first, then the server is drained until Update gives null.
        void Step(std::initializer_list<TestPeer*> peers)
        {
            for (TestPeer* p : peers) p->Pump();
            while (Message* m = server->Update(0)) messages.emplace_back(m);
        }
    };
}

TEST(Network, ServerCreationFailsOnATakenPort)
{
    ServerLink link;
    ASSERT_NE(link.server, nullptr);
    // The link's server still holds the port, so a second one gets null.
    EXPECT_EQ(Server::Create(link.port), nullptr);
}

TEST(Network, ServerReportsPeersAndPayloadsAndSendsWithItsFlags)
{
    ServerLink link;
    ASSERT_NE(link.server, nullptr);
    TestPeer a(false);
    ASSERT_NE(a.Connect(link.port), nullptr);
    ASSERT_TRUE(WaitFor([&] { return link.messages.size() == 1 && a.connected.size() == 1; }, [&] { link.Step({&a}); }));
    EXPECT_EQ(link.messages[0]->id, Message::Connected);
    Peer* peer = link.messages[0]->peer;
    ASSERT_NE(peer, nullptr);

    // Payload messages carry no peer; short packets give none.
    a.Send(a.connected[0], "\x01\x02");
    // Sent without a closing 0 byte, and the payload must come back as exactly "hi". The two-byte
    // packet before it adds nothing, so the count goes from 1 to 2.
    a.Send(a.connected[0], Wire(12, "hi"));
    ASSERT_TRUE(WaitFor([&] { return link.messages.size() == 2; }, [&] { link.Step({&a}); }));
    EXPECT_EQ(link.messages[1]->id, 12);
    EXPECT_EQ(link.messages[1]->peer, nullptr);
    EXPECT_EQ(Payload(link.messages[1].get()), "hi");

    // Bit 1 of the flags asks for reliable delivery and bit 0 for sequenced: 0 arrives
    // unsequenced, 1 with neither ENet flag, 2 and 3 as reliable.
    struct Case
    {
        int flags;
        bool reliable;
        bool unsequenced;
    };
    // As the receiver sees them: a reliable packet arrives as reliable whatever bit 0 says.
    const Case cases[] = {{0, false, true}, {1, false, false}, {2, true, false}, {3, true, false}};
    // The flags also choose the id and the text, which makes each packet recognizable: flags 2
    // sends id 42 with "zz", and flags 0 sends id 40 with empty text.
    for (const Case& c : cases) EXPECT_TRUE(link.server->Send(peer, 40 + c.flags, std::string(c.flags, 'z'), 5, c.flags));
    ASSERT_TRUE(WaitFor([&] { return a.received.size() == 4; }, [&] { link.Step({&a}); }));
    for (const Case& c : cases)
    {
        // Looks the packet up by its four id bytes, not by position, because packets with
        // different delivery flags need not arrive in the order sent.
        const Packet* p = nullptr;
        for (const Packet& q : a.received)
            if (q.bytes.substr(0, 4) == Wire(40 + c.flags)) p = &q;
        ASSERT_NE(p, nullptr) << "flags " << c.flags;
        EXPECT_EQ(p->channel, 0);
        EXPECT_EQ(bool(p->flags & ENET_PACKET_FLAG_RELIABLE), c.reliable) << "flags " << c.flags;
        EXPECT_EQ(bool(p->flags & ENET_PACKET_FLAG_UNSEQUENCED), c.unsequenced) << "flags " << c.flags;
        std::string text(c.flags, 'z');
        // Text travels with its closing 0 byte, but empty text adds nothing, so flags 0 gives the
        // bare four-byte id.
        EXPECT_EQ(p->bytes, c.flags ? Wire(40 + c.flags, text + std::string(1, '\0')) : Wire(40));
    }

    link.server->Disconnect(peer, false);
    ASSERT_TRUE(WaitFor([&] { return link.messages.size() == 3 && a.disconnected.size() == 1; }, [&] { link.Step({&a}); }));
    EXPECT_EQ(link.messages[2]->id, Message::Disconnected);
    EXPECT_EQ(link.messages[2]->peer, peer);
    // The Connected and Disconnected messages point at the same record, and the test deletes it
    // once.
    delete peer;
}

TEST(Network, ServerBroadcastsToEveryPeer)
{
    ServerLink link;
    ASSERT_NE(link.server, nullptr);
    TestPeer a(false), b(false);
    a.Connect(link.port);
    b.Connect(link.port);
    // The two Connected messages may come in either order; the test relies on their number alone.
    ASSERT_TRUE(WaitFor([&] { return link.messages.size() == 2 && a.connected.size() == 1 && b.connected.size() == 1; },
                        [&] { link.Step({&a, &b}); }));
    EXPECT_TRUE(link.server->Broadcast(8, "all", 0, 3));
    ASSERT_TRUE(WaitFor([&] { return a.received.size() == 1 && b.received.size() == 1; }, [&] { link.Step({&a, &b}); }));
    EXPECT_EQ(a.received[0].bytes, Wire(8, std::string("all\0", 4)));
    EXPECT_EQ(b.received[0].bytes, a.received[0].bytes);
    // Both messages are Connected ones with a record of their own, so nothing is deleted twice.
    for (auto& m : link.messages) delete m->peer;
}

TEST(Network, StalePeerRecordNeverDropsTheClientInItsSlot)
{
    ServerLink link;
    ASSERT_NE(link.server, nullptr);
    TestPeer first(false);
    first.Connect(link.port);
    ASSERT_TRUE(WaitFor([&] { return link.messages.size() == 1 && first.connected.size() == 1; }, [&] { link.Step({&first}); }));
    Peer* stale = link.messages[0]->peer;
    ::ENetPeer* slot = static_cast<Morvantis::ENetPeer*>(stale)->peer;

    // The client hangs up from its side, which frees its slot in the server's host while the test
    // still holds the old record.
    enet_peer_disconnect(first.connected[0], 0);
    ASSERT_TRUE(WaitFor([&] { return link.messages.size() == 2 && first.disconnected.size() == 1; }, [&] { link.Step({&first}); }));
    EXPECT_EQ(link.messages[1]->id, Message::Disconnected);
    EXPECT_EQ(link.messages[1]->peer, stale);

    TestPeer second(false);
    second.Connect(link.port);
    ASSERT_TRUE(WaitFor([&] { return link.messages.size() == 3 && second.connected.size() == 1; }, [&] { link.Step({&second}); }));
    Peer* fresh = link.messages[2]->peer;
    // The test depends on this: with a different slot, deleting the old record could not touch the
    // new client, and the checks below would prove nothing.
    ASSERT_EQ(static_cast<Morvantis::ENetPeer*>(fresh)->peer, slot);     // ENet gave the new client the same slot

    // Dropping the old record leaves the new client connected and reachable.
    delete stale;
    EXPECT_TRUE(link.server->Send(fresh, 21, "still here", 0, 3));
    ASSERT_TRUE(WaitFor([&] { return second.received.size() == 1; }, [&] { link.Step({&second}); }));
    EXPECT_EQ(second.received[0].bytes, Wire(21, std::string("still here\0", 11)));
    EXPECT_TRUE(second.disconnected.empty());
    // Connected, Disconnected, Connected: deleting the stale record added no further message.
    EXPECT_EQ(link.messages.size(), 3u);

    // A record outliving its server lets go of the host.
    link.server.reset();
    // Destroying an ENet host frees its peer slots, so the record's destructor must not reach for
    // its slot here.
    delete fresh;
}

// A client whose host cannot be made (no descriptor left for its socket) fails to connect, and
// connects once one is free again.
TEST(Network, ClientWithoutASocketFailsToConnectAndTriesAgain)
{
    TestPeer debugger(true);
    std::unique_ptr<Client> client(Client::Create());
    // Made before the limit is lowered, as is the listening peer, so that the client's socket is
    // what runs into it.
    Address address("127.0.0.1", debugger.Port());
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The lowest free descriptor is the limit: a new socket has none.
    int lowest = dup(0);
    // dup returns the lowest free descriptor, and closing it makes that number free again. A
    // negative result would be useless as a limit.
    ASSERT_GE(lowest, 0);
    close(lowest);
    rlimit shortened = limit;
    // The limit is one more than the highest descriptor allowed. If the lowest free one is 5, then
    // 0 to 4 are taken and a limit of 5 leaves no number for a socket.
    shortened.rlim_cur = rlim_t(lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &shortened), 0);
    Peer* refused = client->Connect(address);
    // Restored before the results are checked, so a failed expectation does not leave the process
    // short of descriptors. The hard limit was never changed, so the soft one may be raised again.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(client->peer, nullptr);
    // The same client is used, so the failed attempt must not have left it unusable. A peer is
    // enough here; the handshake is not awaited.
    EXPECT_NE(client->Connect(address), nullptr);
}
