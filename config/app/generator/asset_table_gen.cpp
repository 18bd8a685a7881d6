// Build-time generator of the embedded asset table: reads the built web
// interface, stores each file as one Brotli stream, computes the policy
// hashes of every script file and of each page's inline scripts, and writes
// a C++ source defining kelvora::config::embedded_assets().
//
// Usage: asset_table_gen <dist folder> <output .cpp>
// A missing dist folder gives an empty table.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Asset {
    std::string key;
    std::string content;
    std::string stored;
    std::vector<std::string> inline_hashes;
};

std::string read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string csp_hash(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
    int written
        = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest, static_cast<int>(length));
    encoded.resize(static_cast<std::size_t>(written));
    return "'sha256-" + encoded + "'";
}

std::string compress(std::string const& content, std::string const& key)
{
    auto mode = key.ends_with(".woff2") ? BROTLI_MODE_FONT
                                        : (key.ends_with(".png") ? BROTLI_MODE_GENERIC : BROTLI_MODE_TEXT);
    std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
    if (size == 0)
        size = content.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, content.size(),
            reinterpret_cast<uint8_t const*>(content.data()), &size,
            reinterpret_cast<uint8_t*>(out.data()))) {
        std::cerr << "asset_table_gen: cannot compress " << key << "\n";
        std::exit(1);
    }
    out.resize(size);
    return out;
}

// The text of every <script> element without a src attribute.
std::vector<std::string> inline_scripts(std::string const& html)
{
    std::vector<std::string> scripts;
    std::size_t at = 0;
    while ((at = html.find("<script", at)) != std::string::npos) {
        auto tag_end = html.find('>', at);
        if (tag_end == std::string::npos)
            break;
        auto tag = html.substr(at, tag_end - at);
        auto close = html.find("</script>", tag_end);
        if (close == std::string::npos)
            break;
        bool external = tag.find(" src=") != std::string::npos;
        if (!external)
            scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        at = close + 9;
    }
    return scripts;
}

std::string literal(std::string const& bytes)
{
    std::string out;
    out.reserve(bytes.size() * 4 + bytes.size() / 32 * 4);
    out += '"';
    char octal[5];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 64 == 0)
            out += "\"\n    \"";
        std::snprintf(octal, sizeof(octal), "\\%03o", static_cast<unsigned char>(bytes[i]));
        out += octal;
    }
    out += '"';
    return out;
}

std::string quoted(std::string const& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: asset_table_gen <dist folder> <output .cpp>\n";
        return 2;
    }
    fs::path dist = argv[1];
    std::vector<Asset> assets;
    if (fs::is_directory(dist)) {
        for (auto const& entry : fs::recursive_directory_iterator(dist)) {
            if (!entry.is_regular_file())
                continue;
            Asset asset;
            asset.key = "/" + fs::relative(entry.path(), dist).generic_string();
            asset.content = read_file(entry.path());
            assets.push_back(std::move(asset));
        }
    }
    std::ranges::sort(assets, {}, &Asset::key);

    std::vector<std::future<std::string>> compressed;
    for (auto const& asset : assets)
        compressed.push_back(
            std::async(std::launch::async, [&asset] { return compress(asset.content, asset.key); }));
    std::vector<std::string> script_hashes;
    for (std::size_t i = 0; i < assets.size(); ++i) {
        auto& asset = assets[i];
        asset.stored = compressed[i].get();
        if (asset.key.ends_with(".js") || asset.key.ends_with(".mjs"))
            script_hashes.push_back(csp_hash(asset.content));
        if (asset.key.ends_with(".html")) {
            for (auto const& script : inline_scripts(asset.content))
                asset.inline_hashes.push_back(csp_hash(script));
        }
    }

    std::ostringstream out;
    out << "// Generated by asset_table_gen from the built web interface. Do not edit.\n"
        << "#include \"config/app/app.hpp\"\n\n#include <array>\n\nnamespace kelvora::config {\n\nnamespace "
           "{\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i)
        out << "constexpr unsigned char asset_" << i << "[] = " << literal(assets[i].stored) << ";\n";
    out << "\nconstexpr std::array<framework::AssetEntry, " << assets.size() << "> entries { {\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out << "    { " << quoted(assets[i].key) << ", { asset_" << i << ", " << assets[i].stored.size()
            << " } },\n";
    }
    out << "} };\n\nconstexpr std::array<std::string_view, " << script_hashes.size()
        << "> script_hashes { {\n";
    for (auto const& hash : script_hashes)
        out << "    " << quoted(hash) << ",\n";
    out << "} };\n\n";
    std::size_t pages = 0;
    std::ostringstream page_table;
    for (std::size_t i = 0; i < assets.size(); ++i) {
        if (assets[i].inline_hashes.empty())
            continue;
        out << "constexpr std::array<std::string_view, " << assets[i].inline_hashes.size() << "> page_" << i
            << " { {\n";
        for (auto const& hash : assets[i].inline_hashes)
            out << "    " << quoted(hash) << ",\n";
        out << "} };\n";
        page_table << "    { " << quoted(assets[i].key) << ", page_" << i << " },\n";
        ++pages;
    }
    out << "\nconstexpr std::array<framework::PageHashes, " << pages << "> pages { {\n"
        << page_table.str() << "} };\n\n}\n\n"
        << "framework::Assets embedded_assets()\n{\n"
        << "    return framework::Assets(framework::AssetTable { entries, script_hashes, pages });\n}\n\n}\n";

    auto text = out.str();
    fs::path output = argv[2];
    if (fs::exists(output) && read_file(output) == text)
        return 0;
    std::ofstream file(output, std::ios::binary);
    file << text;
    return file ? 0 : 1;
}
