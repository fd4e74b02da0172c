// The in-memory model behind the class interface: what a reader fills and
// what the package writer writes.
#pragma once

#include "lib3mf_implicit.hpp"

#include <deque>
#include <unordered_map>
#include <vector>

namespace Lib3MF::detail {

// Error codes of lib3mf 2.x that this library raises.
enum ErrorCode : Lib3MFResult {
    invalidParam = 2,
    genericException = 5,
    readerClassUnknown = 100,
    writerClassUnknown = 101,
    iteratorInvalidIndex = 102,
    invalidMeshObject = 107,
};

// An error found by this library itself; lib3mf records such errors with the
// text "Lib3MF Error <code>".
[[noreturn]] void fail(ErrorCode code);

enum class ObjectKind { mesh, components, other };

struct Component {
    Lib3MF_uint32 objectID;
    sTransform transform;
};

struct Object {
    Lib3MF_uint32 id;
    ObjectKind kind;
    std::vector<sPosition> vertices;      // mesh only
    std::vector<sTriangle> triangles;     // mesh only
    Lib3MF_uint32 colorGroupID = 0;       // object-level colour: 0 for none
    Lib3MF_uint32 colorPropertyID = 0;    // counted from 1
    std::vector<Component> components;    // components object only
};

struct ColorGroup {
    Lib3MF_uint32 id;
    std::vector<sColor> colors;  // property identifier n is colors[n - 1]
};

struct BuildItem {
    Lib3MF_uint32 objectID;
    sTransform transform;
};

class Model {
public:
    // A new resource gets one more than the largest identifier in the model.
    Object& addObject(ObjectKind kind);
    ColorGroup& addColorGroup();
    // For a reader: keeps the identifier that the package's reader assigned.
    Object& addObject(ObjectKind kind, Lib3MF_uint32 id);
    void reserveIdentifier(Lib3MF_uint32 id);

    Object* findObject(Lib3MF_uint32 id);
    const Object* findObject(Lib3MF_uint32 id) const;
    ColorGroup* findColorGroup(Lib3MF_uint32 id);
    bool empty() const { return m_largestID == 0; }

    // Deques keep every element in place, so handles may refer to them.
    std::deque<Object> objects;          // in creation order
    std::deque<ColorGroup> colorGroups;  // in creation order
    std::vector<BuildItem> buildItems;

private:
    Lib3MF_uint32 m_largestID = 0;
    std::unordered_map<Lib3MF_uint32, Object*> m_objectsByID;
    std::unordered_map<Lib3MF_uint32, ColorGroup*> m_colorGroupsByID;
};

bool isIdentity(const sTransform& transform);

}  // namespace Lib3MF::detail
