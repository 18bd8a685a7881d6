// A real mosquitto broker on loopback with TLS (certificate chain minted by
// the test) and one password user, started and stopped by the test.
#pragma once

#include "testing/peers/bambu/loopback.hpp"
#include "testing/peers/bambu/pki.hpp"
#include "testing/peers/child.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace test_broker {

// Shows only that something accepts TCP connections on the port; no TLS handshake is tried.
inline bool port_open(std::uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool open = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return open;
}

// The constructor writes all files and returns once the broker listens. `stop` and `start` can
// then be paired to simulate an outage, since folder, configuration and port stay the same for the
// object's life.
class Broker {
public:
    // `chain`: the broker's certificate first, then what it sends after it.
    Broker(std::vector<pki::Issued const*> chain, std::string user, std::string password)
        : m_folder(std::filesystem::temp_directory_path()
            / ("bambu-broker-" + std::to_string(getpid()) + "-" + std::to_string(counter()++)))
        , m_port(loopback::free_port(SOCK_STREAM))
    {
        std::filesystem::create_directories(m_folder);
        pki::write_pem(m_folder / "chain.pem", chain);
        // The key must belong to the first certificate of the chain, the one the broker presents
        // as its own, so the chain must not be empty.
        pki::write_key(m_folder / "key.pem", *chain.front());
        auto passwords = m_folder / "passwords";
        // `-c` creates the password file and `-b` takes the password as an argument instead of
        // prompting for it.
        std::string command = "mosquitto_passwd -b -c " + passwords.string() + " " + user + " " + password;
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("mosquitto_passwd failed");
        std::ofstream config(m_folder / "mosquitto.conf");
        config << "listener " << m_port << " 127.0.0.1\n"
               << "certfile " << (m_folder / "chain.pem").string() << "\n"
               << "keyfile " << (m_folder / "key.pem").string() << "\n"
               << "allow_anonymous false\n"
               << "password_file " << passwords.string() << "\n"
               << "log_dest file " << log_path().string() << "\n"
               << "log_type all\n"
               << "connection_messages true\n"
               // Stay the test's own user, so the broker can read the files made here.
               << "user " << getpwuid(getuid())->pw_name << "\n";
        // Flushes the text to disk before the broker reads it; left to the destructor, that would
        // happen only after `start` had returned.
        config.close();
        start();
    }
    ~Broker()
    {
        // The broker keeps its log in this folder, so it is ended before the folder is removed.
        // The error code keeps a failed removal from throwing out of a destructor.
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Call it only when no broker is running, because m_pid holds one process and would lose the
    // earlier one.
    void start()
    {
        std::string binary = "/usr/sbin/mosquitto";
        std::string flag = "-c";
        std::string config = (m_folder / "mosquitto.conf").string();
        char* argv[] = { binary.data(), flag.data(), config.data(), nullptr };
        if (posix_spawn(&m_pid, binary.c_str(), nullptr, nullptr, argv, environ) != 0)
            throw std::runtime_error("mosquitto did not start");
        // A successful spawn does not mean the listener is up, so the port is probed every 20 ms
        // for up to 60 seconds.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!port_open(m_port)) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("mosquitto did not listen");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void stop()
    {
        // Lets the destructor follow an explicit stop without ending anything twice.
        if (m_pid <= 0)
            return;
        kelvora::testing::end_child(m_pid);
        m_pid = -1;
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::filesystem::path log_path() const { return m_folder / "mosquitto.log"; }
    // Reads the file afresh on each call, so the result is a snapshot; it is empty if the log does
    // not exist yet.
    std::string log() const
    {
        std::ifstream file(log_path());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    // Keeps the folders of several brokers in one process apart, as in "bambu-broker-4242-0" and
    // "bambu-broker-4242-1".
    static int& counter()
    {
        static int value = 0;
        return value;
    }
    std::filesystem::path m_folder;
    std::uint16_t m_port;
    pid_t m_pid { -1 };
};

}
