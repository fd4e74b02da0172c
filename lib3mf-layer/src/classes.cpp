// The class interface over the in-memory model.
#include "model.hpp"
#include "package_reader.hpp"
#include "package_writer.hpp"

#include <cmath>
#include <utility>

namespace Lib3MF {

using detail::fail;

// Errors raised through fail pass "Lib3MF Error <code>" as the message, so what() reads, for
// example, "Lib3MF Error 2 (Lib3MF Error 2)".
ELib3MFException::ELib3MFException(Lib3MFResult errorCode, const std::string& errorMessage)
    : m_errorCode(errorCode),
      m_what("Lib3MF Error " + std::to_string(errorCode) + " (" + errorMessage + ")")
{
}

namespace {

sTransform identityTransform()
{
    // Rows 0-2 hold the linear part and row 3 holds the translation.
    return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
}

Lib3MF_uint8 colorByte(Lib3MF_single value)
{
    // NaN and negative values become 0, and values above 1 become 255.
    if (std::isnan(value) || value < 0) {
        return 0;
    }
    if (value > 1) {
        return 255;
    }
    // lround rounds halves away from zero: 0.5 gives 127.5 and then 128.
    const Lib3MF_single scaled = value * 255.0f;  // rounded to single precision first
    return static_cast<Lib3MF_uint8>(std::lround(scaled));
}

// Depth-first search through component references, true when target is from itself or lies
// anywhere below it. It ends because AddComponent refuses every cycle, and it dereferences
// findObject's result without checking it.
bool reaches(detail::Model& model, const detail::Object& from, Lib3MF_uint32 target)
{
    if (from.id == target) {
        return true;
    }
    for (const auto& component : from.components) {
        if (reaches(model, *model.findObject(component.objectID), target)) {
            return true;
        }
    }
    return false;
}

}  // namespace

namespace detail {

void fail(ErrorCode code)
{
    throw ELib3MFException(code, "Lib3MF Error " + std::to_string(code));
}

// Compares floats exactly, so a transform that differs only by rounding is not treated as
// identity.
bool isIdentity(const sTransform& transform)
{
    const sTransform identity = identityTransform();
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (transform.m_Fields[row][column] != identity.m_Fields[row][column]) {
                return false;
            }
        }
    }
    return true;
}

Object& Model::addObject(ObjectKind kind)
{
    // Example: after a colour group with identifier 3, the next object gets 4, because objects and
    // colour groups share one counter.
    return addObject(kind, m_largestID + 1);
}

Object& Model::addObject(ObjectKind kind, Lib3MF_uint32 id)
{
    reserveIdentifier(id);
    // emplace_back on a deque leaves earlier elements in place, which keeps the pointers stored in
    // the maps and the references held by handles valid.
    Object& object = objects.emplace_back();
    object.id = id;
    object.kind = kind;
    // A repeated id replaces the map entry, so findObject returns the newest object with that id.
    m_objectsByID[id] = &object;
    return object;
}

ColorGroup& Model::addColorGroup()
{
    // Reserving first makes m_largestID the new group's identifier.
    reserveIdentifier(m_largestID + 1);
    ColorGroup& group = colorGroups.emplace_back();
    group.id = m_largestID;
    m_colorGroupsByID[group.id] = &group;
    return group;
}

void Model::reserveIdentifier(Lib3MF_uint32 id)
{
    if (id > m_largestID) {
        m_largestID = id;
    }
}

Object* Model::findObject(Lib3MF_uint32 id)
{
    // Shares the const lookup; the cast is sound because the model itself is not const.
    return const_cast<Object*>(std::as_const(*this).findObject(id));
}

const Object* Model::findObject(Lib3MF_uint32 id) const
{
    const auto found = m_objectsByID.find(id);
    return found == m_objectsByID.end() ? nullptr : found->second;
}

ColorGroup* Model::findColorGroup(Lib3MF_uint32 id)
{
    const auto found = m_colorGroupsByID.find(id);
    return found == m_colorGroupsByID.end() ? nullptr : found->second;
}

}  // namespace detail

// lib3mf is linked when the program loads, so there is nothing to load here.
PWrapper CWrapper::loadLibrary()
{
    return std::make_shared<CWrapper>();
}

PModel CWrapper::CreateModel()
{
    // The detail::Model is shared between this CModel and every reader, writer and resource handle
    // made from it, so it lives as long as any of them.
    return std::make_shared<CModel>(std::make_shared<detail::Model>());
}

sTransform CWrapper::GetIdentityTransform()
{
    return identityTransform();
}

sColor CWrapper::FloatRGBAToColor(Lib3MF_single red, Lib3MF_single green, Lib3MF_single blue,
                                  Lib3MF_single alpha)
{
    return {colorByte(red), colorByte(green), colorByte(blue), colorByte(alpha)};
}

CModel::CModel(detail::ModelPtr model) : m_model(std::move(model)) {}

PReader CModel::QueryReader(const std::string& readerClass)
{
    if (readerClass != "3mf") {
        fail(detail::readerClassUnknown);
    }
    return std::make_shared<CReader>(m_model);
}

PWriter CModel::QueryWriter(const std::string& writerClass)
{
    if (writerClass != "3mf") {
        fail(detail::writerClassUnknown);
    }
    return std::make_shared<CWriter>(m_model);
}

PObjectIterator CModel::GetObjects()
{
    // The count is taken now, so objects added later are not visited. Indexing the deque stays
    // valid while the iteration runs.
    return std::make_shared<CObjectIterator>(m_model, m_model->objects.size());
}

PMeshObject CModel::GetMeshObjectByID(Lib3MF_uint32 uniqueResourceID)
{
    detail::Object* object = m_model->findObject(uniqueResourceID);
    if (object == nullptr || object->kind != detail::ObjectKind::mesh) {
        fail(detail::invalidMeshObject);
    }
    return std::make_shared<CMeshObject>(m_model, *object);
}

PMeshObject CModel::AddMeshObject()
{
    return std::make_shared<CMeshObject>(m_model, m_model->addObject(detail::ObjectKind::mesh));
}

PComponentsObject CModel::AddComponentsObject()
{
    return std::make_shared<CComponentsObject>(
        m_model, m_model->addObject(detail::ObjectKind::components));
}

PColorGroup CModel::AddColorGroup()
{
    return std::make_shared<CColorGroup>(m_model, m_model->addColorGroup());
}

PBuildItem CModel::AddBuildItem(CObject* object, const sTransform& transform)
{
    // Handles from another model fail, because the comparison is between shared model pointers.
    if (object == nullptr || object->m_model != m_model) {
        fail(detail::invalidParam);
    }
    m_model->buildItems.push_back({object->GetResourceID(), transform});
    return std::make_shared<CBuildItem>();
}

CReader::CReader(detail::ModelPtr model) : m_model(std::move(model)) {}

void CReader::ReadFromFile(const std::string& filename)
{
    // Identifiers come from the package, so they could clash with resources already here.
    if (!m_model->empty()) {
        // empty() means no identifier was ever reserved, so any model that has had an object or
        // colour group added is refused.
        fail(detail::invalidParam);
    }
    detail::readPackage(filename, *m_model);
}

CWriter::CWriter(detail::ModelPtr model) : m_model(std::move(model)) {}

void CWriter::WriteToFile(const std::string& filename)
{
    detail::writePackage(*m_model, filename);
}

CResource::CResource(detail::ModelPtr model, Lib3MF_uint32 resourceID)
    : m_model(std::move(model)), m_resourceID(resourceID)
{
}

Lib3MF_uint32 CResource::GetResourceID()
{
    return m_resourceID;
}

CResourceIterator::CResourceIterator(detail::ModelPtr model, std::size_t count)
    : m_model(std::move(model)), m_count(count)
{
}

bool CResourceIterator::MoveNext()
{
    // The first call wraps SIZE_MAX to 0. Once the position equals m_count it stops moving.
    // Example with count 2: 0 true, 1 true, 2 false, and later calls also return false.
    if (m_position == SIZE_MAX || m_position < m_count) {
        ++m_position;
    }
    return m_position < m_count;
}

PObject CObjectIterator::GetCurrentObject()
{
    // Before the first MoveNext the position is SIZE_MAX, so this call fails there too.
    if (m_position >= m_count) {
        fail(detail::iteratorInvalidIndex);
    }
    // The object is returned as a CObject; callers check IsMeshObject and then look it up again
    // with GetMeshObjectByID.
    return std::make_shared<CObject>(m_model, m_model->objects[m_position]);
}

CObject::CObject(detail::ModelPtr model, detail::Object& object)
    : CResource(std::move(model), object.id), m_object(object)
{
}

bool CObject::IsMeshObject()
{
    return m_object.kind == detail::ObjectKind::mesh;
}

bool CObject::IsComponentsObject()
{
    return m_object.kind == detail::ObjectKind::components;
}

void CMeshObject::GetVertices(std::vector<sPosition>& vertices)
{
    vertices.assign(m_object.vertices.begin(), m_object.vertices.end());
}

void CMeshObject::GetTriangleIndices(std::vector<sTriangle>& indices)
{
    indices.assign(m_object.triangles.begin(), m_object.triangles.end());
}

void CMeshObject::SetGeometry(const CInputVector<sPosition>& vertices,
                              const CInputVector<sTriangle>& indices)
{
    const std::size_t vertexCount = vertices.size();
    // Every triangle is checked before anything is assigned, so a failure leaves the old geometry
    // in place. Example: with 3 vertices, {0, 1, 3} is out of range and {0, 0, 1} repeats an
    // index.
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const Lib3MF_uint32* v = indices.data()[i].m_Indices;
        if (v[0] >= vertexCount || v[1] >= vertexCount || v[2] >= vertexCount ||
            v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) {
            fail(detail::invalidParam);
        }
    }
    m_object.vertices.assign(vertices.data(), vertices.data() + vertexCount);
    m_object.triangles.assign(indices.data(), indices.data() + indices.size());
}

void CMeshObject::SetObjectLevelProperty(Lib3MF_uint32 uniqueResourceID, Lib3MF_uint32 propertyID)
{
    const detail::ColorGroup* group = m_model->findColorGroup(uniqueResourceID);
    // Valid property identifiers run from 1 to the number of colours, matching the values AddColor
    // returns.
    if (group == nullptr || propertyID == 0 || propertyID > group->colors.size()) {
        fail(detail::invalidParam);
    }
    m_object.colorGroupID = uniqueResourceID;
    m_object.colorPropertyID = propertyID;
}

PComponent CComponentsObject::AddComponent(CObject* object, const sTransform& transform)
{
    // A component must name an object of this model, and no object may contain itself.
    if (object == nullptr || object->m_model != m_model ||
        reaches(*m_model, object->m_object, m_resourceID)) {
        fail(detail::invalidParam);
    }
    m_object.components.push_back({object->GetResourceID(), transform});
    return std::make_shared<CComponent>();
}

CColorGroup::CColorGroup(detail::ModelPtr model, detail::ColorGroup& group)
    : CResource(std::move(model), group.id), m_group(group)
{
}

Lib3MF_uint32 CColorGroup::AddColor(const sColor& color)
{
    m_group.colors.push_back(color);
    // Returns the new size, so the first colour is 1 and identifier n is colors[n - 1].
    return static_cast<Lib3MF_uint32>(m_group.colors.size());
}

}  // namespace Lib3MF
