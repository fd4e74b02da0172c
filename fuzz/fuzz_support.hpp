// What both fuzzers need: quiet standard streams and checks that crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>

namespace fuzzing {

// Swallows everything; the program's notes would drown libFuzzer's output.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// Sends a stream to a NullBuffer for as long as it lives.
class Silenced {
public:
    explicit Silenced(std::ostream& stream) : m_stream(stream), m_saved(stream.rdbuf(&m_null)) {}
    ~Silenced() { m_stream.rdbuf(m_saved); }
    Silenced(const Silenced&) = delete;
    Silenced& operator=(const Silenced&) = delete;

private:
    NullBuffer m_null;
    std::ostream& m_stream;
    std::streambuf* m_saved;
};

// A broken invariant is a crash for libFuzzer, which then keeps the input.
inline void require(bool holds, const char* invariant)
{
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", invariant);
        std::abort();
    }
}

}  // namespace fuzzing
