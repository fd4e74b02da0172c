/*
 * Reads a 3MF package through the lib3mf 1.8 C interface into plain Object18 and Package18
 * records, so tests can check written output with a reader other than the code under test.
 * readWith18 loads the model and walks its resources with an iterator, handing each object to
 * readMesh or readComponents by its kind. It then walks the build items. Every call goes through
 * check, which turns a failing result into std::runtime_error prefixed with the step's name;
 * obtain does the same for calls that hand out a new handle.
 */
#include "lib3mf18.hpp"

#include <lib3mf18.hpp>

#include <cstdio>
#include <stdexcept>

namespace testing_support {

namespace {

using lib3mf18::Handle;
using lib3mf18::Raw;

// Names the step, for a failure message that says where lib3mf gave up.
void check(LIB3MFRESULT result, Raw handle, const char* what)
{
    // The message becomes, for example, "vertex count: " followed by lib3mf's text, so a failed
    // test shows which call gave up.
    try {
        lib3mf18::check(result, handle);
    } catch (const lib3mf18::Error& error) {
        throw std::runtime_error(std::string(what) + ": " + error.what());
    }
}

template <typename Call>
Handle obtain(Raw owner, const char* what, Call call)
{
    // check receives the owner rather than the new handle, since raw may still be null when the
    // call fails.
    Raw raw = nullptr;
    check(call(&raw), owner, what);
    return Handle(raw);
}

std::string hex(const NMR::MODELMESHCOLOR_SRGB& color)
{
    // The buffer holds nine characters plus the terminator: '#' and two hex digits per channel.
    // For example, {255, 0, 188, 230} gives "#FF00BCE6".
    char text[10];
    std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", color.m_Red, color.m_Green, color.m_Blue,
                  color.m_Alpha);
    return text;
}

// All four channels must match, alpha included.
bool same(const NMR::MODELMESHCOLOR_SRGB& a, const NMR::MODELMESHCOLOR_SRGB& b)
{
    return a.m_Red == b.m_Red && a.m_Green == b.m_Green && a.m_Blue == b.m_Blue &&
           a.m_Alpha == b.m_Alpha;
}

void readMesh(Raw mesh, Object18& object)
{
    DWORD vertexCount = 0, triangleCount = 0;
    check(NMR::lib3mf_meshobject_getvertexcount(mesh, &vertexCount), mesh, "vertex count");
    check(NMR::lib3mf_meshobject_gettrianglecount(mesh, &triangleCount), mesh, "triangle count");
    // These are sized up front and filled by index, while colors is appended to, so the function
    // relies on object arriving empty.
    object.vertices.resize(vertexCount);
    object.triangles.resize(triangleCount);
    for (DWORD i = 0; i < vertexCount; ++i) {
        NMR::MODELMESHVERTEX vertex;
        check(NMR::lib3mf_meshobject_getvertex(mesh, i, &vertex), mesh, "vertex");
        object.vertices[i] = {vertex.m_fPosition[0], vertex.m_fPosition[1], vertex.m_fPosition[2]};
    }
    // One property handler serves every triangle of this mesh.
    const Handle properties = obtain(mesh, "property handler", [&](Raw* out) {
        return NMR::lib3mf_meshobject_createpropertyhandler(mesh, out);
    });
    for (DWORD i = 0; i < triangleCount; ++i) {
        NMR::MODELMESHTRIANGLE triangle;
        check(NMR::lib3mf_meshobject_gettriangle(mesh, i, &triangle), mesh, "triangle");
        object.triangles[i] = {triangle.m_nIndices[0], triangle.m_nIndices[1],
                               triangle.m_nIndices[2]};
        NMR::eModelPropertyType type;
        check(NMR::lib3mf_propertyhandler_getpropertytype(properties.get(), i, &type),
              properties.get(), "property type");
        std::string color = "none";
        if (type == NMR::MODELPROPERTYTYPE_COLOR) {
            NMR::MODELMESH_TRIANGLECOLOR_SRGB colors;
            check(NMR::lib3mf_propertyhandler_getcolor(properties.get(), i, &colors),
                  properties.get(), "colour");
            // A triangle whose corner colours differ, or whose property is not a colour, stays
            // "none".
            if (same(colors.m_Colors[0], colors.m_Colors[1]) &&
                same(colors.m_Colors[1], colors.m_Colors[2])) {
                color = hex(colors.m_Colors[0]);
            }
        }
        object.colors.push_back(color);
    }
}

void readComponents(Raw components, Object18& object)
{
    DWORD count = 0;
    check(NMR::lib3mf_componentsobject_getcomponentcount(components, &count), components, "count");
    for (DWORD i = 0; i < count; ++i) {
        const Handle component = obtain(components, "component", [&](Raw* out) {
            return NMR::lib3mf_componentsobject_getcomponent(components, i, out);
        });
        DWORD id = 0;
        BOOL transformed = false;
        check(NMR::lib3mf_component_getobjectresourceid(component.get(), &id), component.get(), "id");
        check(NMR::lib3mf_component_hastransform(component.get(), &transformed), component.get(),
              "transform");
        // componentObjects and componentTransformed are parallel, one entry per component in
        // lib3mf's order.
        object.componentObjects.push_back(id);
        object.componentTransformed.push_back(transformed);
    }
}

}  // namespace

// Finds the first object with the id by linear search; an unknown id throws, for example "no
// object 7".
const Object18& Package18::object(std::uint32_t id) const
{
    for (const Object18& object : objects) {
        if (object.id == id) {
            return object;
        }
    }
    throw std::runtime_error("no object " + std::to_string(id));
}

Package18 readWith18(const std::string& path)
{
    Handle model;
    try {
        model = lib3mf18::readModel(path);
    } catch (const lib3mf18::Error& error) {
        throw std::runtime_error(std::string("read: ") + error.what());
    }

    Package18 package;
    const Handle objects = obtain(model.get(), "objects", [&](Raw* out) {
        return NMR::lib3mf_model_getobjects(model.get(), out);
    });
    BOOL more = false;
    // The comma operator runs movenext first and then tests the flag it set, so the loop ends when
    // the iterator runs out and throws if a step fails.
    while (check(NMR::lib3mf_resourceiterator_movenext(objects.get(), &more), objects.get(), "next"),
           more) {
        const Handle current = obtain(objects.get(), "object", [&](Raw* out) {
            return NMR::lib3mf_resourceiterator_getcurrent(objects.get(), out);
        });
        Object18 object;
        DWORD id = 0;
        BOOL isMesh = false;
        check(NMR::lib3mf_resource_getresourceid(current.get(), &id), current.get(), "id");
        check(NMR::lib3mf_object_ismeshobject(current.get(), &isMesh), current.get(), "kind");
        object.id = id;
        object.isMesh = isMesh;
        // Any object that is not a mesh is read as a components object.
        if (isMesh) {
            readMesh(current.get(), object);
        } else {
            readComponents(current.get(), object);
        }
        package.objects.push_back(std::move(object));
    }

    const Handle items = obtain(model.get(), "build", [&](Raw* out) {
        return NMR::lib3mf_model_getbuilditems(model.get(), out);
    });
    // more is reused here; movenext overwrites it before every test.
    while (check(NMR::lib3mf_builditemiterator_movenext(items.get(), &more), items.get(), "next"),
           more) {
        const Handle item = obtain(items.get(), "item", [&](Raw* out) {
            return NMR::lib3mf_builditemiterator_getcurrent(items.get(), out);
        });
        DWORD id = 0;
        BOOL transformed = false;
        // buildItems and buildTransformed are filled in parallel, in build order.
        check(NMR::lib3mf_builditem_getobjectresourceid(item.get(), &id), item.get(), "item id");
        check(NMR::lib3mf_builditem_hasobjecttransform(item.get(), &transformed), item.get(), "item");
        package.buildItems.push_back(id);
        package.buildTransformed.push_back(transformed);
    }
    return package;
}

}  // namespace testing_support
