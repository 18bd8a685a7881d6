// One local connection carried over a WebSocket to the printer's secure
// proxy: connect, (TLS,) handshake with the bearer token, then the bytes in
// both directions as binary messages until both directions end. A failure to
// open is one "ssh: …" line on standard error. The plain and the TLS stream
// are compiled apart (carry_ws.cpp, carry_wss.cpp): each is a large set of
// Beast templates.
#pragma once

#include "src/ssh_tunnel/activity.hpp"

#include "framework/core/task.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace kelvora::ssh_tunnel {

struct HandshakeRequest {
    std::string host; // the Host field: as in the URL, with its port
    std::string path;
    std::string authorization;
};

// Who the TLS peer must prove to be.
struct TlsPeer {
    std::string host; // for verification; as the resolver takes it
    bool send_server_name { false }; // a domain name, not an address
    std::string extra_ca_file; // trusted besides the system's store; empty: none
};

using Endpoints = boost::asio::ip::tcp::resolver::results_type;

framework::Task<void> carry_over_ws(boost::asio::ip::tcp::socket& local, Endpoints const& endpoints,
    HandshakeRequest const& request, Activity& activity);
framework::Task<void> carry_over_wss(boost::asio::ip::tcp::socket& local, Endpoints const& endpoints,
    HandshakeRequest const& request, TlsPeer const& peer, Activity& activity);

void diagnostic(std::string const& line);

}
