#pragma once
// The registry of body component types: parts of a body's state that live outside its class (a
// ship's shields, gun manager and propulsion). Each type has one pool storing the components of
// all bodies, keyed by the body; a body's 64-bit component mask records which pools hold one for
// it (bit = pool id & 63). A pool may have a serializer (its components are saved in the body's
// "components" object under the pool's name) and a Lua interface (scripts reach the component
// through the body; see BodyComponentLua.h).
//
// Component types register an init function before main runs; Init builds the pools at start-up
// (ids in registration order, from 0), Uninit tears them down and keeps the init functions. A
// body's destructor removes its components. Main thread only.
//
// A serialized component type T provides
//   void SaveToJson(Json &out, Space *space) const;   void LoadFromJson(const Json &in, Space *space);

#include "core/Json.h"
#include "world/Body.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

class Space;

class BodyComponentDB {
public:
	class SerializerBase;
	class LuaInterfaceBase;
	template <typename T>
	class LuaInterface; // BodyComponentLua.h

	class PoolBase {
	public:
		PoolBase(uint64_t id, uint64_t typeHash) :
			componentId(id), typeHash(typeHash) {}
		virtual ~PoolBase();
		PoolBase(const PoolBase &) = delete;
		PoolBase &operator=(const PoolBase &) = delete;
		// Deregisters the component's Lua object and drops the body's entry; the mask is left.
		virtual void RemoveComponent(const Body *body) = 0;
		virtual bool HasEntry(const Body *body) const = 0;
		virtual size_t GetEntryCount() const = 0;
		uint64_t GetBit() const { return uint64_t(1) << (componentId & 63); }

		uint64_t componentId;
		uint64_t typeHash;
		SerializerBase *serializer = nullptr; // owned by the registry
		std::unique_ptr<LuaInterfaceBase> luaInterface;
		std::string name;
	};

	template <typename T>
	class Pool final : public PoolBase {
	public:
		using PoolBase::PoolBase;
		~Pool() override { m_components.clear(); }

		void RemoveComponent(const Body *body) override;
		bool HasEntry(const Body *body) const override { return m_components.count(body) != 0; }
		size_t GetEntryCount() const override { return m_components.size(); }
		T *GetEntry(const Body *body)
		{
			auto it = m_components.find(body);
			return it == m_components.end() ? nullptr : &it->second;
		}
		// The body's entry; std::out_of_range when there is none.
		T &At(const Body *body) { return m_components.at(body); }
		T &GetOrCreate(const Body *body) { return m_components[body]; }

	private:
		std::map<const Body *, T> m_components;
	};

	class SerializerBase {
	public:
		virtual ~SerializerBase() = default;
		virtual void ToJson(const Body *body, Json &out, Space *space) = 0;
		virtual void FromJson(Body *body, const Json &in, Space *space) = 0;
	};

	template <typename T>
	class Serializer final : public SerializerBase {
	public:
		explicit Serializer(Pool<T> *pool) :
			m_pool(pool) {}
		void ToJson(const Body *body, Json &out, Space *space) override { m_pool->At(body).SaveToJson(out, space); }
		// A component the body does not have yet is made here, and the body's mask records it, so
		// it is saved and removed with the body like one its class added.
		void FromJson(Body *body, const Json &in, Space *space) override
		{
			body->ComponentMask() |= m_pool->GetBit();
			m_pool->GetOrCreate(body).LoadFromJson(in, space);
		}

	private:
		Pool<T> *m_pool;
	};

	class LuaInterfaceBase {
	public:
		virtual ~LuaInterfaceBase() = default;
		virtual void PushComponent(const Body *body) = 0;
		virtual void DeregisterComponent(const Body *body) = 0;
	};

	// Registration: a component type's static initialiser calls this with its init function.
	static bool RegisterInitFunction(std::function<void()> init);
	static void Init();
	static void Uninit();

	template <typename T>
	static Pool<T> *RegisterComponent(const std::string &name);
	template <typename T>
	static bool RegisterSerializer(std::string name = std::string());

	template <typename T>
	static Pool<T> *GetPool();
	static PoolBase *GetPoolById(uint64_t id);
	static PoolBase *GetPoolByName(const std::string &name);
	static SerializerBase *GetSerializer(const std::string &name);
	static size_t GetPoolCount();

	template <typename T>
	static T &AddComponent(Body *body);
	// Null when the body's bit for T is clear, whatever the pool holds.
	template <typename T>
	static T *GetComponent(const Body *body);

	template <typename T>
	static uint64_t TypeHash()
	{
		return uint64_t(typeid(T).hash_code());
	}

private:
	static PoolBase *FindPoolByHash(uint64_t hash);
	static PoolBase *AddPool(std::unique_ptr<PoolBase> pool);
	static void AddSerializer(const std::string &name, std::unique_ptr<SerializerBase> serializer, PoolBase *pool);
	static uint64_t NextId();
};

template <typename T>
void BodyComponentDB::Pool<T>::RemoveComponent(const Body *body)
{
	if (luaInterface)
		luaInterface->DeregisterComponent(body);
	m_components.erase(body);
}

template <typename T>
BodyComponentDB::Pool<T> *BodyComponentDB::RegisterComponent(const std::string &name)
{
	if (PoolBase *existing = FindPoolByHash(TypeHash<T>()))
		return static_cast<Pool<T> *>(existing);
	auto pool = std::make_unique<Pool<T>>(NextId(), TypeHash<T>());
	pool->name = name;
	return static_cast<Pool<T> *>(AddPool(std::move(pool)));
}

template <typename T>
bool BodyComponentDB::RegisterSerializer(std::string name)
{
	Pool<T> *pool = GetPool<T>();
	if (name.empty())
		name = pool->name;
	AddSerializer(name, std::make_unique<Serializer<T>>(pool), pool);
	return true;
}

template <typename T>
BodyComponentDB::Pool<T> *BodyComponentDB::GetPool()
{
	PoolBase *pool = FindPoolByHash(TypeHash<T>());
	if (!pool)
		throw std::logic_error(std::string("body component type not registered: ") + typeid(T).name());
	return static_cast<Pool<T> *>(pool);
}

template <typename T>
T &BodyComponentDB::AddComponent(Body *body)
{
	Pool<T> *pool = GetPool<T>();
	const uint64_t bit = pool->GetBit();
	if (body->GetComponentMask() & bit)
		return pool->At(body);
	body->ComponentMask() |= bit;
	return pool->GetOrCreate(body);
}

template <typename T>
T *BodyComponentDB::GetComponent(const Body *body)
{
	Pool<T> *pool = GetPool<T>();
	if (!(body->GetComponentMask() & pool->GetBit()))
		return nullptr;
	return &pool->At(body);
}
