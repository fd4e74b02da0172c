// lib3mf 1.8's flat C interface with ownership: each handle is released
// exactly once, and a failed call throws with the text lib3mf recorded.
#pragma once

#include <Model/COM/NMR_DLLInterfaces.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace lib3mf18 {

// lib3mf 1.8 hands out every object as an opaque pointer of this type.
using Raw = NMR::PLib3MFBase*;

struct Release {
    void operator()(Raw handle) const { NMR::lib3mf_release(handle); }
};

// Sole holder of one handle.
using Handle = std::unique_ptr<NMR::PLib3MFBase, Release>;

// A failed call; what() is lib3mf's description, empty when it recorded none.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws for a failed call made on handle (null for calls on no object).
inline void check(LIB3MFRESULT result, Raw handle)
{
    if (result == LIB3MF_OK) {
        return;
    }
    DWORD code = 0;
    LPCSTR message = nullptr;
    if (handle == nullptr || NMR::lib3mf_getlasterror(handle, &code, &message) != LIB3MF_OK) {
        message = nullptr;
    }
    throw Error(message != nullptr ? message : "");
}

// The handle that call (a lambda around one lib3mf function) puts out, made on owner.
template <typename Call>
Handle obtain(Raw owner, Call call)
{
    Raw raw = nullptr;
    check(call(&raw), owner);
    return Handle(raw);
}

inline Handle createModel()
{
    return obtain(nullptr, [](Raw* out) { return NMR::lib3mf_createmodel(out); });
}

// Reads a package into a new model.
inline Handle readModel(const std::string& path)
{
    Handle model = createModel();
    const Handle reader = obtain(model.get(), [&](Raw* out) {
        return NMR::lib3mf_model_queryreader(model.get(), "3mf", out);
    });
    check(NMR::lib3mf_reader_readfromfileutf8(reader.get(), path.c_str()), reader.get());
    return model;
}

inline bool moveNext(const Handle& iterator)
{
    BOOL hasNext = false;
    check(NMR::lib3mf_resourceiterator_movenext(iterator.get(), &hasNext), iterator.get());
    return hasNext;
}

inline Handle current(const Handle& iterator)
{
    return obtain(iterator.get(), [&](Raw* out) {
        return NMR::lib3mf_resourceiterator_getcurrent(iterator.get(), out);
    });
}

}  // namespace lib3mf18
