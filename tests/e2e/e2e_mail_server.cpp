// The mail server of the end-to-end run: a real Dovecot of the test fixture with its users, driven
// by lines on standard input so that the run's driver can deliver letters and read their flags.
//   e2e_mail_server USER PASSWORD [USER PASSWORD ...]
//   ready <port> <CA file>          printed once the server accepts connections
//   deliver <file> [user] -> delivered <key>   the file's bytes as one fresh letter (first user)
//   flags [user]    -> flags <key>=<flag,flag> ...   every letter and its stored flags
//   restart         -> restarted    the server stopped and started again on its port
//   quit            stops the server and ends
#include "tests/integration/dovecot_fixture.h"

#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 != 1) {
        std::cerr << "usage: e2e_mail_server USER PASSWORD [USER PASSWORD ...]\n";
        return 2;
    }
    const std::string firstUser = argv[1];
    try {
        qm::test::DovecotServer server;
        for (int i = 1; i + 1 < argc; i += 2)
            server.addUser(argv[i], argv[i + 1]);
        server.start();
        std::cout << "ready " << server.port() << ' ' << server.certificates().caCert.string()
                  << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream words(line);
            std::string command;
            words >> command;
            if (command == "deliver") {
                std::string file;
                std::string user;
                words >> file;
                if (!(words >> user))
                    user = firstUser;
                std::ifstream in(file, std::ios::binary);
                std::ostringstream text;
                text << in.rdbuf();
                qm::test::Letter letter;
                letter.text = text.str();
                letter.inNew = true;
                std::cout << "delivered " << server.deliver(user, letter) << std::endl;
            } else if (command == "flags") {
                std::string user;
                if (!(words >> user))
                    user = firstUser;
                std::cout << "flags";
                for (const auto& [key, flags] : server.readFlags(user)) {
                    std::cout << ' ' << key << '=';
                    const char* comma = "";
                    for (const std::string& flag : flags) {
                        std::cout << comma << flag;
                        comma = ",";
                    }
                }
                std::cout << std::endl;
            } else if (command == "restart") {
                server.restart();
                std::cout << "restarted" << std::endl;
            } else if (command == "quit") {
                break;
            } else {
                std::cout << "unknown " << command << std::endl;
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "e2e_mail_server: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
