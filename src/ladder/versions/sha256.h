// SHA-256 through OpenSSL's EVP interface, as 64 lowercase hex digits: the
// name of a version (the hash of its upload) and of a stored token.
#pragma once

#include <string>
#include <string_view>

namespace slotladder {

std::string sha256_hex(std::string_view bytes);

// Whether `text` has the shape sha256_hex gives: exactly 64 of [0-9a-f].
// Anything taken from a request as a version's name is checked with this
// before it becomes part of a path.
bool is_sha256_hex(std::string_view text);

}  // namespace slotladder
