#include "package_reader.hpp"

#include "lib3mf18.hpp"

#include <malloc.h>

namespace Lib3MF::detail {

namespace {

using lib3mf18::check;
using lib3mf18::current;
using lib3mf18::Handle;
using lib3mf18::moveNext;
using lib3mf18::obtain;
using lib3mf18::Raw;

// lib3mf 1.8's vertex and triangle records have the same layout as ours, so
// its bulk getters fill our vectors directly.
static_assert(sizeof(NMR::MODELMESHVERTEX) == sizeof(sPosition));
static_assert(sizeof(NMR::MODELMESHTRIANGLE) == sizeof(sTriangle));

Lib3MF_uint32 resourceID(const Handle& resource)
{
    DWORD id = 0;
    check(NMR::lib3mf_resource_getresourceid(resource.get(), &id), resource.get());
    return id;
}

bool query(LIB3MFRESULT (*predicate)(Raw, BOOL*), const Handle& object)
{
    BOOL answer = false;
    check(predicate(object.get(), &answer), object.get());
    return answer;
}

void readGeometry(const Handle& mesh, Object& object)
{
    Raw h = mesh.get();
    DWORD vertexCount = 0;
    DWORD triangleCount = 0;
    check(NMR::lib3mf_meshobject_getvertexcount(h, &vertexCount), h);
    check(NMR::lib3mf_meshobject_gettrianglecount(h, &triangleCount), h);
    object.vertices.resize(vertexCount);
    object.triangles.resize(triangleCount);
    if (vertexCount > 0) {
        auto* vertices = reinterpret_cast<NMR::MODELMESHVERTEX*>(object.vertices.data());
        check(NMR::lib3mf_meshobject_getvertices(h, vertices, vertexCount, nullptr), h);
    }
    if (triangleCount > 0) {
        auto* triangles = reinterpret_cast<NMR::MODELMESHTRIANGLE*>(object.triangles.data());
        check(NMR::lib3mf_meshobject_gettriangleindices(h, triangles, triangleCount, nullptr), h);
    }
}

void importObjects(const Handle& source, Model& model)
{
    // Resources other than objects (base materials, textures) hold identifiers too.
    const Handle resources = obtain(source.get(), [&](Raw* out) {
        return NMR::lib3mf_model_getresources(source.get(), out);
    });
    while (moveNext(resources)) {
        model.reserveIdentifier(resourceID(current(resources)));
    }

    const Handle objects = obtain(source.get(), [&](Raw* out) {
        return NMR::lib3mf_model_getobjects(source.get(), out);
    });
    while (moveNext(objects)) {
        const Handle object = current(objects);
        const Lib3MF_uint32 id = resourceID(object);
        if (query(NMR::lib3mf_object_ismeshobject, object)) {
            readGeometry(object, model.addObject(ObjectKind::mesh, id));
        } else if (query(NMR::lib3mf_object_iscomponentsobject, object)) {
            model.addObject(ObjectKind::components, id);
        } else {
            model.addObject(ObjectKind::other, id);
        }
    }
}

// lib3mf 1.8 allocates and zero-fills several 512 KiB tables for every
// package that it reads. By default glibc gives that memory back to the system
// after each read, so that every read page-faults it in anew: a run over
// thousands of small packages spent nine tenths of its time in page faults.
// Keeping spare memory at the top of the heap lets each read reuse the pages
// of the one before.
void keepSpareHeap()
{
    static const bool kept = mallopt(M_TOP_PAD, 16 << 20) == 1;
    static_cast<void>(kept);
}

}  // namespace

void readPackage(const std::string& path, Model& model)
{
    keepSpareHeap();
    try {
        importObjects(lib3mf18::readModel(path), model);
    } catch (const lib3mf18::Error& error) {
        model = Model();
        throw ELib3MFException(genericException, error.what());
    } catch (...) {
        model = Model();
        throw;
    }
}

}  // namespace Lib3MF::detail
