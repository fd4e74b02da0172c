// The part of lib3mf 2.x's C++ class interface that tintmeld uses, provided
// on top of lib3mf 1.8: packages are read through lib3mf 1.8 and written by
// this library's own package writer. Signatures follow lib3mf 2.x, so one
// program source builds against either.
//
// A model here holds its resources in memory: mesh objects (vertices,
// triangles, an optional object-level colour), components objects (their
// components) and colour groups, plus its build items. Reading a package
// brings in its objects, meshes with their geometry and components objects
// without their components; its build, materials and metadata are not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace Lib3MF {

using Lib3MF_uint8 = std::uint8_t;
using Lib3MF_uint32 = std::uint32_t;
using Lib3MF_int32 = std::int32_t;
using Lib3MF_single = float;
using Lib3MFResult = std::int32_t;

struct sPosition {
    Lib3MF_single m_Coordinates[3];
};

struct sTriangle {
    Lib3MF_uint32 m_Indices[3];
};

struct sColor {
    Lib3MF_uint8 m_Red;
    Lib3MF_uint8 m_Green;
    Lib3MF_uint8 m_Blue;
    Lib3MF_uint8 m_Alpha;
};

struct sTransform {
    Lib3MF_single m_Fields[4][3];
};

// A read-only view of a caller's elements, as lib3mf's input parameters take them.
template <typename T>
class CInputVector {
public:
    CInputVector(const std::vector<T>& vector) : m_data(vector.data()), m_size(vector.size()) {}
    CInputVector(const T* data, std::size_t size) : m_data(data), m_size(size) {}

    const T* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    const T* m_data;
    std::size_t m_size;
};

// Every failing call reports through this exception. what() is
// "Lib3MF Error <code> (<text>)".
class ELib3MFException : public std::exception {
public:
    ELib3MFException(Lib3MFResult errorCode, const std::string& errorMessage);

    Lib3MFResult getErrorCode() const noexcept { return m_errorCode; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    Lib3MFResult m_errorCode;
    std::string m_what;
};

class CWrapper;
class CModel;
class CReader;
class CWriter;
class CResource;
class CResourceIterator;
class CObjectIterator;
class CObject;
class CMeshObject;
class CComponentsObject;
class CComponent;
class CColorGroup;
class CBuildItem;

using PWrapper = std::shared_ptr<CWrapper>;
using PModel = std::shared_ptr<CModel>;
using PReader = std::shared_ptr<CReader>;
using PWriter = std::shared_ptr<CWriter>;
using PObjectIterator = std::shared_ptr<CObjectIterator>;
using PObject = std::shared_ptr<CObject>;
using PMeshObject = std::shared_ptr<CMeshObject>;
using PComponentsObject = std::shared_ptr<CComponentsObject>;
using PComponent = std::shared_ptr<CComponent>;
using PColorGroup = std::shared_ptr<CColorGroup>;
using PBuildItem = std::shared_ptr<CBuildItem>;

namespace detail {
class Model;
struct Object;
struct ColorGroup;
using ModelPtr = std::shared_ptr<Model>;
}  // namespace detail

class CBase {
public:
    virtual ~CBase() = default;
};

class CWrapper {
public:
    static PWrapper loadLibrary();

    PModel CreateModel();
    sTransform GetIdentityTransform();
    sColor FloatRGBAToColor(Lib3MF_single red, Lib3MF_single green, Lib3MF_single blue,
                            Lib3MF_single alpha);
};

class CModel : public CBase {
public:
    explicit CModel(detail::ModelPtr model);

    PReader QueryReader(const std::string& readerClass);
    PWriter QueryWriter(const std::string& writerClass);
    PObjectIterator GetObjects();
    PMeshObject GetMeshObjectByID(Lib3MF_uint32 uniqueResourceID);
    PMeshObject AddMeshObject();
    PComponentsObject AddComponentsObject();
    PColorGroup AddColorGroup();
    PBuildItem AddBuildItem(CObject* object, const sTransform& transform);

private:
    detail::ModelPtr m_model;
};

class CReader : public CBase {
public:
    explicit CReader(detail::ModelPtr model);

    void ReadFromFile(const std::string& filename);

private:
    detail::ModelPtr m_model;
};

class CWriter : public CBase {
public:
    explicit CWriter(detail::ModelPtr model);

    void WriteToFile(const std::string& filename);

private:
    detail::ModelPtr m_model;
};

class CResource : public CBase {
public:
    CResource(detail::ModelPtr model, Lib3MF_uint32 resourceID);

    Lib3MF_uint32 GetResourceID();

protected:
    detail::ModelPtr m_model;
    Lib3MF_uint32 m_resourceID;
};

class CResourceIterator : public CBase {
public:
    CResourceIterator(detail::ModelPtr model, std::size_t count);

    bool MoveNext();

protected:
    detail::ModelPtr m_model;
    std::size_t m_count;                   // resources present when the iterator was made
    std::size_t m_position = SIZE_MAX;     // before the first
};

class CObjectIterator : public CResourceIterator {
public:
    using CResourceIterator::CResourceIterator;

    PObject GetCurrentObject();
};

class CObject : public CResource {
public:
    CObject(detail::ModelPtr model, detail::Object& object);

    bool IsMeshObject();
    bool IsComponentsObject();

protected:
    detail::Object& m_object;  // owned by m_model, which never drops an object

    friend class CModel;
    friend class CComponentsObject;
};

class CMeshObject : public CObject {
public:
    using CObject::CObject;

    void GetVertices(std::vector<sPosition>& vertices);
    void GetTriangleIndices(std::vector<sTriangle>& indices);
    void SetGeometry(const CInputVector<sPosition>& vertices,
                     const CInputVector<sTriangle>& indices);
    void SetObjectLevelProperty(Lib3MF_uint32 uniqueResourceID, Lib3MF_uint32 propertyID);
};

class CComponentsObject : public CObject {
public:
    using CObject::CObject;

    PComponent AddComponent(CObject* object, const sTransform& transform);
};

class CComponent : public CBase {};

class CBuildItem : public CBase {};

class CColorGroup : public CResource {
public:
    CColorGroup(detail::ModelPtr model, detail::ColorGroup& group);

    Lib3MF_uint32 AddColor(const sColor& color);

private:
    detail::ColorGroup& m_group;  // owned by m_model
};

}  // namespace Lib3MF
