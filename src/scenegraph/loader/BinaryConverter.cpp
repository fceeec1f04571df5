/*
 * Turns a built model into one flat byte stream and rebuilds a model from such a stream. Saving
 * runs from SaveToBytes through LZ4 compression to an atomic file writer; loading finds the file
 * by name, unpacks it in LoadFromData and parses it in ReadModel. The stream has no field tags, so
 * each Write method and its Read counterpart must handle the same fields in the same order and
 * widths, and a change to one needs the same change in the other. While ReadModel runs, the
 * inherited m_model and m_definition point at the model under construction, and node loaders reach
 * them through the converter.
 */
#include "scenegraph/loader/BinaryConverter.h"

#include "collider/CollMesh.h"
#include "collider/SerializerReader.h"
#include "collider/SerializerWriter.h"
#include "core/Log.h"
#include "filesystem/FileSystem.h"
#include "graphics/IndexBuffer.h"
#include "graphics/Renderer.h"
#include "graphics/VertexBuffer.h"
#include "scenegraph/Animation.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/Lz4Frame.h"
#include "scenegraph/loader/NodeRecords.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace SceneGraph {

	namespace {
		// The casts to uint8_t matter: tolower is undefined for negative values, which a plain
		// char above 127 can give.
		bool EndsWithNoCase(const std::string &s, std::string_view suffix)
		{
			// Without this test the subtraction in the loop would wrap around for a string shorter
			// than the suffix.
			if (s.size() < suffix.size()) return false;
			for (size_t i = 0; i < suffix.size(); ++i)
				if (std::tolower(uint8_t(s[s.size() - suffix.size() + i])) != std::tolower(uint8_t(suffix[i]))) return false;
			return true;
		}

		// Four bytes in the order r, g, b, a; ReadColor relies on that order.
		void WriteColor(Serializer::Writer &w, const Color &c)
		{
			w.Byte(c.r), w.Byte(c.g), w.Byte(c.b), w.Byte(c.a);
		}

		Color ReadColor(Serializer::Reader &r)
		{
			Color c;
			c.r = r.Byte(), c.g = r.Byte(), c.b = r.Byte(), c.a = r.Byte();
			return c;
		}

		// Raw deflate, as older compiled models were stored. False when the data does not inflate
		// or would grow beyond maxSize bytes (tooLarge then tells which).
		bool Inflate(std::string_view in, std::string &out, size_t maxSize, bool &tooLarge)
		{
			// The output buffer starts at 128 bytes and doubles whenever it is full (128, 256, 512
			// and so on), with the last step clipped to maxSize.
			tooLarge = false;
			z_stream zs {};
			// Negative window bits tell zlib to expect raw deflate, without a zlib header or
			// checksum.
			if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
			out.assign(128, '\0');
			zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
			zs.avail_in = uInt(in.size());
			size_t produced = 0;
			int ret = Z_OK;
			while (ret != Z_STREAM_END) {
				// Growing happens only when the last round filled the buffer completely; a full
				// buffer already at maxSize ends the loop as too large.
				if (produced == out.size()) {
					if (out.size() >= maxSize) {
						tooLarge = true;
						ret = Z_MEM_ERROR;
						break;
					}
					out.resize(std::min(out.size() * 2, maxSize));
				}
				// Set again in each round, because resize may have moved the buffer.
				zs.next_out = reinterpret_cast<Bytef *>(&out[produced]);
				zs.avail_out = uInt(out.size() - produced);
				ret = inflate(&zs, Z_NO_FLUSH);
				// avail_out was set to the free space behind produced, so what remains of it gives
				// the new total directly.
				produced = out.size() - zs.avail_out;
				if (ret != Z_OK && ret != Z_STREAM_END) break;
				// Input used up without the end of the stream: the data is cut short.
				if (ret == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
					ret = Z_DATA_ERROR;
					break;
				}
			}
			inflateEnd(&zs);
			// Cuts off the unused tail of the last doubling; on failure too, out holds just what
			// was produced.
			out.resize(produced);
			return ret == Z_STREAM_END;
		}

		// Node trees the loader builds are a few levels deep; a stream nested deeper than this
		// is damaged or hostile and would overflow the stack of the recursive reader.
		constexpr unsigned kMaxNodeDepth = 512;

		// Counts levels, with a leaf as 1. Once a child exceeds the limit its remaining siblings
		// are skipped, so the result is exact up to the limit and beyond it merely says "too
		// deep".
		unsigned TreeDepth(Node *node)
		{
			unsigned deepest = 0;
			if (Group *g = dynamic_cast<Group *>(node))
				for (unsigned i = 0; i < g->GetNumChildren() && deepest <= kMaxNodeDepth; ++i)
					deepest = std::max(deepest, TreeDepth(g->GetChildAt(i)));
			return deepest + 1;
		}
	} // namespace

	size_t MaxModelBodySize(size_t fileSize)
	{
		// Real bodies compress a few times over; the absolute cap bounds what a bomb can cost.
		constexpr size_t kFloor = size_t(16) << 20, kCeiling = size_t(256) << 20, kRatio = 64;
		// Comparing against kCeiling / kRatio (4 MiB) first keeps the multiplication from
		// overflowing for huge sizes. A 100 KiB file gives 6.25 MiB, which the floor lifts to 16
		// MiB; a 1 MiB file gives 64 MiB; anything from 4 MiB up gives 256 MiB.
		const size_t byRatio = fileSize > kCeiling / kRatio ? kCeiling : fileSize * kRatio;
		return std::min(kCeiling, std::max(kFloor, byRatio));
	}

	// The names are the keys that ReadNode looks up with the type string at the start of a node
	// record, so they must match the stored strings exactly, including case.
	BinaryConverter::BinaryConverter(Graphics::Renderer *r) :
		BaseLoader(r)
	{
		RegisterLoader("Group", &NodeRecords::LoadGroup);
		RegisterLoader("MatrixTransform", &NodeRecords::LoadMatrixTransform);
		RegisterLoader("LOD", &NodeRecords::LoadLOD);
		RegisterLoader("StaticGeometry", &NodeRecords::LoadStaticGeometry);
		RegisterLoader("CollisionGeometry", &NodeRecords::LoadCollisionGeometry);
		RegisterLoader("Thruster", &NodeRecords::LoadThruster);
		RegisterLoader("Label3D", &NodeRecords::LoadLabel3D);
		RegisterLoader("Tag", &NodeRecords::LoadTag);
	}

	// Registering a type name again replaces the earlier loader, including the ones set by the
	// constructor.
	void BinaryConverter::RegisterLoader(const std::string &typeName, NodeLoader loader)
	{
		m_loaders[typeName] = std::move(loader);
	}

	// Takes the first file called name + ".model" in any folder below "models". The folder plays
	// no part in the match, so two definitions with the same file name cannot be told apart here.
	std::string BinaryConverter::FindModelDefinition(const std::string &name)
	{
		for (FileSystem::FileEnumerator files(FileSystem::gameDataFiles, "models", FileSystem::FileEnumerator::Recurse);
			 !files.Finished(); files.Next())
			if (files.Current().IsFile() && files.Current().GetName() == name + ".model") return files.Current().GetPath();
		throw LoadingError("File not found");
	}

	// The materials come from the definition file, read again here, and not from the built model.
	// The model's name must therefore still lead to its definition at save time.
	void BinaryConverter::WriteMaterials(Serializer::Writer &w, Model *model)
	{
		const std::string path = FindModelDefinition(model->GetName());
		std::unique_ptr<ModelDefinition> def = LoadModelDefinition(path);
		if (!def) throw LoadingError(fmt::format("Could not load model file {}.", path));
		w.Int32(uint32_t(def->matDefs.size()));
		for (const MaterialDefinition &m : def->matDefs) {
			w.String(m.name);
			w.String(m.shader);
			w.Int32(uint32_t(m.textures.size()));
			for (const auto &t : m.textures) {
				w.String(t.first);
				w.String(t.second);
			}
			WriteColor(w, m.diffuse);
			WriteColor(w, m.specular);
			WriteColor(w, m.ambient);
			WriteColor(w, m.emissive);
			// Shininess and opacity are stored as signed 16-bit whole numbers: a fraction is
			// dropped, and the value must lie between -32768 and 32767.
			w.Int16(uint16_t(int16_t(m.shininess)));
			w.Int16(uint16_t(int16_t(m.opacity)));
			w.Bool(m.alphaTest);
			w.Bool(m.unlit);
			w.Bool(m.usePatterns);
			w.Int16(uint16_t(m.renderState.blendMode));
			w.Int16(uint16_t(m.renderState.cullMode));
			w.Bool(m.renderState.depthTest);
			w.Bool(m.renderState.depthWrite);
			w.Bool(m.renderState.scissorTest);
		}
	}

	// Writes the tree parent first. Only a Group is followed by a child count and its children;
	// ReadNode makes the same Group test on the node it created, so a type's loader must return a
	// Group exactly when the saved node was one.
	void BinaryConverter::WriteNode(Serializer::Writer &w, Node *node, Model *model)
	{
		NodeRecords::Save(w, *node, model);
		if (Group *g = dynamic_cast<Group *>(node)) {
			w.Int32(g->GetNumChildren());
			for (unsigned int i = 0; i < g->GetNumChildren(); ++i) WriteNode(w, g->GetChildAt(i), model);
		}
	}

	void BinaryConverter::WriteAnimations(Serializer::Writer &w, Model *model)
	{
		w.Int32(uint32_t(model->GetAnimations().size()));
		for (const Animation *anim : model->GetAnimations()) {
			w.String(anim->GetName());
			w.Double(anim->GetDuration());
			w.Int32(uint32_t(anim->GetChannels().size()));
			for (const AnimationChannel &ch : anim->GetChannels()) {
				// A channel refers to its node by name, since pointers mean nothing in a file.
				// ReadAnimations searches the tree for that name, which is why the nodes precede
				// the animations in the stream.
				w.String(ch.node ? ch.node->GetName() : std::string());
				w.Int32(uint32_t(ch.positionKeys.size()));
				for (const PositionKey &k : ch.positionKeys) {
					w.Double(k.time);
					w.Float(k.position.x), w.Float(k.position.y), w.Float(k.position.z);
				}
				w.Int32(uint32_t(ch.rotationKeys.size()));
				for (const RotationKey &k : ch.rotationKeys) {
					w.Double(k.time);
					w.Float(k.rotation.w), w.Float(k.rotation.x), w.Float(k.rotation.y), w.Float(k.rotation.z);
				}
				w.Int32(uint32_t(ch.scaleKeys.size()));
				for (const ScaleKey &k : ch.scaleKeys) {
					w.Double(k.time);
					w.Float(k.scale.x), w.Float(k.scale.y), w.Float(k.scale.z);
				}
			}
		}
	}

	// Lays out the body in the order ReadModel expects: id, version, name, materials, node tree,
	// collision mesh, bounding radius, animations, bounds, tag names. Appending or moving a
	// section changes the format for existing files.
	std::string BinaryConverter::SaveToBytes(Model *model)
	{
		Serializer::Writer w;
		w.Int32(SGM_STRING_ID);
		w.Int32(SGM_VERSION);
		w.String(model->GetName());
		// Never write what the reader would refuse.
		if (TreeDepth(model->GetRoot()) > kMaxNodeDepth + 1)
			throw LoadingError(fmt::format("{}: nodes nested deeper than {} levels", model->GetName(), kMaxNodeDepth));
		WriteMaterials(w, model);
		WriteNode(w, model->GetRoot(), model);
		RefCountedPtr<CollMesh> coll = model->GetCollisionMesh();
		// ReadModel loads a collision mesh unconditionally at this point, so a model without one
		// cannot be represented.
		if (!coll) throw LoadingError(fmt::format("{}: the model has no collision mesh", model->GetName()));
		coll->Save(w.GetData());
		w.Float(model->GetBoundingRadius());
		WriteAnimations(w, model);
		w.Int32(uint32_t(model->GetBounds().size()));
		for (const Model::Bound &b : model->GetBounds()) {
			w.Int16(uint16_t(b.type));
			w.String(b.name);
			w.String(b.startTag);
			w.String(b.endTag);
			w.Float(float(b.radius));
		}
		w.Int32(model->GetNumTags());
		for (unsigned int i = 0; i < model->GetNumTags(); ++i) w.String(model->GetTagAt(i)->GetName());
		return w.GetData();
	}

	// Uses the name as the path too, which puts the file in the user folder's save directory.
	void BinaryConverter::Save(const std::string &name, Model *model)
	{
		Save(name, name, model, false);
	}

	// Opens the destination first, then builds, compresses and size-checks the body, and commits
	// last. An exception on the way leaves Commit uncalled.
	void BinaryConverter::Save(const std::string &name, const std::string &savePath, Model *model, bool inPlace)
	{
		std::printf("Saving file (%s)\n", name.c_str());
		FileSystem::AtomicFileWriter out("");
		try {
			if (inPlace) {
				FileSystem::FileSourceFS data(m_dataDir.empty() ? FileSystem::GetDataDir() : m_dataDir);
				out = data.OpenAtomicWriter(savePath + SGM_EXTENSION);
				m_lastSavedPath = FileSystem::JoinPath(data.GetRoot(), savePath + SGM_EXTENSION);
			} else {
				FileSystem::FileSourceFS &user = FileSystem::userFiles;
				if (!user.MakeDirectory(SGM_SAVE_DIR)) throw CouldNotOpenFileException();
				// Removes as many characters as the name has from the end of savePath, which is
				// expected to end with the name. With "ships/foo/foo" and "foo" this leaves
				// "ships/foo/".
				const std::string dir = savePath.size() >= name.size() ? savePath.substr(0, savePath.size() - name.size()) : std::string();
				// Creates one directory per slash, parents before children: for "ships/foo/" the
				// slashes at 5 and 9 give "ships" and then "ships/foo". As dir is a prefix of
				// savePath, k is valid in both.
				for (size_t k = 0; k < dir.size(); ++k) {
					if (dir[k] != '/') continue;
					const std::string sub = FileSystem::JoinPathBelow(SGM_SAVE_DIR, savePath.substr(0, k));
					if (!user.MakeDirectory(sub)) throw CouldNotOpenFileException();
					std::printf("Made directory (%s)\n", sub.c_str());
				}
				const std::string rel = FileSystem::JoinPathBelow(SGM_SAVE_DIR, savePath + SGM_EXTENSION);
				std::printf("Save file (%s)\n", rel.c_str());
				out = user.OpenAtomicWriter(rel);
				m_lastSavedPath = FileSystem::JoinPath(user.GetRoot(), rel);
			}
		} catch (const std::invalid_argument &) {
			throw CouldNotOpenFileException(); // a save path that leaves its folder
		}
		// A writer that could not open its file is noticed here, before the work of building the
		// body.
		if (!out.GetStream()) throw CouldNotOpenFileException();

		const std::string body = SaveToBytes(model);
		std::string packed;
		try {
			packed = lz4::CompressFrame(body.data(), body.size(), 6);
		} catch (const std::runtime_error &e) {
			Log::Error("Error saving SGM model: {}\n", e.what());
			throw CouldNotWriteToFileException();
		}
		// Applies the limit LoadFromData will derive from the finished file's size, so a file that
		// would be refused on loading is not written. For example, a 100 MiB body packed into 1
		// MiB exceeds the 64 MiB allowed for that size.
		if (body.size() > MaxModelBodySize(packed.size()))
			throw LoadingError(fmt::format("{}: the compiled model would be larger than a compiled model may be", name));
		// The percentage is what remains after packing: 1000 KB packed to 250 KB shows 25.0%. The
		// body holds at least the header, so the division is never by zero.
		Log::Info("Compressed model ({}): {:.1f}% ({:.2f} KB -> {:.2f} KB)\n", name, 100.0 * double(packed.size()) / double(body.size()),
			double(body.size()) / 1024.0, double(packed.size()) / 1024.0);

		if (!out.Write(packed) || !out.Commit()) throw CouldNotWriteToFileException();
	}

	Model *BinaryConverter::Load(const std::string &name)
	{
		return Load(name, "models");
	}

	// Returns the result for the first readable match, even when that result is null; a later file
	// of the same name is tried only if the earlier one could not be read. The extension may be in
	// any case, but the name must match exactly.
	Model *BinaryConverter::Load(const std::string &name, const std::string &basePath)
	{
		for (FileSystem::FileEnumerator files(FileSystem::gameDataFiles, basePath, FileSystem::FileEnumerator::Recurse);
			 !files.Finished(); files.Next()) {
			const FileSystem::FileInfo &info = files.Current();
			if (!info.IsFile() || !EndsWithNoCase(info.GetPath(), SGM_EXTENSION)) continue;
			const std::string fileName = info.GetName();
			// The 4 is the length of ".sgm", which the test above has already found at the end of
			// the path.
			if (fileName.substr(0, fileName.size() - 4) != name) continue;
			const size_t slash = info.GetPath().rfind('/');
			// The folder of the file without a trailing slash: "models/ships/foo.sgm" gives
			// "models/ships". LoadFromData does not set this itself, so a direct caller has to do
			// without it.
			m_curPath = slash == std::string::npos ? std::string() : info.GetPath().substr(0, slash);
			RefCountedPtr<FileSystem::FileData> data = info.Read();
			if (!data) continue;
			return LoadFromData(info.GetPath(), data->AsStringView());
		}
		throw LoadingError("File not found");
	}

	// The start of the data decides the format: an LZ4 frame is unpacked as such, anything else is
	// tried as raw deflate. A broken LZ4 frame throws, while data that does not inflate returns
	// null, because nothing then shows that it was a compiled model.
	Model *BinaryConverter::LoadFromData(const std::string &fileName, std::string_view bytes)
	{
		// Every failure inside a file that looked like a compiled model names the file; a cut or
		// damaged file must never take the caller down with it.
		std::string body;
		const size_t maxBody = MaxModelBodySize(bytes.size());
		if (lz4::IsFrame(bytes.data(), bytes.size())) {
			try {
				body = lz4::DecompressFrame(bytes.data(), bytes.size(), maxBody);
			} catch (const std::runtime_error &e) {
				Log::Error("Error loading SGM model: {}\n", e.what());
				throw LoadingError(fmt::format("{}: {}", fileName, e.what()));
			} catch (const std::bad_alloc &) {
				throw LoadingError(fmt::format("{}: out of memory while decompressing", fileName));
			}
		} else {
			bool tooLarge = false;
			bool inflated = false;
			try {
				inflated = Inflate(bytes, body, maxBody, tooLarge);
			} catch (const std::bad_alloc &) {
				throw LoadingError(fmt::format("{}: out of memory while decompressing", fileName));
			}
			if (tooLarge) throw LoadingError(fmt::format("{}: content larger than {} bytes", fileName, maxBody));
			if (!inflated) {
				Log::Warning("BinaryConverter failed to load old-style SGM called: {}\n", fileName);
				return nullptr;
			}
		}
		Serializer::Reader reader(body);
		try {
			// The errors thrown while parsing do not name the file; the handlers below add it. The
			// second handler covers other standard exceptions, such as a failed allocation.
			return ReadModel(fileName, reader);
		} catch (const LoadingError &e) {
			throw LoadingError(fmt::format("{}: {}", fileName, e.what()));
		} catch (const std::exception &e) {
			throw LoadingError(fmt::format("{}: {}", fileName, e.what()));
		}
	}

	// Fills m_ownDefinition, to which m_definition already points, so the material list is
	// complete before the first node is read.
	void BinaryConverter::ReadMaterials(Serializer::Reader &r)
	{
		const uint32_t count = r.Int32();
		// The smallest material record is well over 30 bytes: a count beyond that is corrupt.
		if (uint64_t(count) * 30 > r.Remaining()) throw LoadingError("material count beyond the end of the data");
		for (uint32_t i = 0; i < count; ++i) {
			MaterialDefinition m(r.String());
			m.shader = r.String();
			const uint32_t textures = r.Int32();
			// Each texture is two strings of at least 4 bytes. The widening to 64 bits is
			// essential: 536870912 times 8 is 2^32, which would wrap to 0 in 32 bits and pass the
			// test.
			if (uint64_t(textures) * 8 > r.Remaining()) throw LoadingError("texture count beyond the end of the data");
			for (uint32_t t = 0; t < textures; ++t) {
				std::string slot = r.String();
				std::string path = r.String();
				m.textures.emplace_back(std::move(slot), std::move(path));
			}
			m.diffuse = ReadColor(r);
			m.specular = ReadColor(r);
			m.ambient = ReadColor(r);
			m.emissive = ReadColor(r);
			m.shininess = float(int16_t(r.Int16()));
			m.opacity = float(int16_t(r.Int16()));
			m.alphaTest = r.Bool();
			m.unlit = r.Bool();
			m.usePatterns = r.Bool();
			// Goes through int16_t to restore the sign, as the writer stored the enum's low 16
			// bits and a negative value would otherwise come back as a large positive one.
			m.renderState.blendMode = Graphics::BlendMode(int16_t(r.Int16()));
			m.renderState.cullMode = Graphics::CullMode(int16_t(r.Int16()));
			m.renderState.depthTest = r.Bool();
			m.renderState.depthWrite = r.Bool();
			m.renderState.scissorTest = r.Bool();
			// One such material is enough; ReadModel sets up the patterns once, after everything
			// has been read.
			if (m.usePatterns) m_patternsUsed = true;
			m_ownDefinition->matDefs.push_back(std::move(m));
		}
	}

	// Reads the common header (type, name, mask, flags), lets the registered loader consume the
	// type's own fields, attaches the node to parent and then descends through ReadChildren.
	Node *BinaryConverter::ReadNode(Serializer::Reader &r, Group *parent, unsigned depth)
	{
		if (depth > kMaxNodeDepth) throw LoadingError(fmt::format("nodes nested deeper than {} levels", kMaxNodeDepth));
		const std::string type = r.String();
		const std::string name = r.String();
		const uint32_t mask = r.Int32();
		const uint32_t flags = r.Int32();
		auto it = m_loaders.find(type);
		if (it == m_loaders.end()) {
			Log::Info("No loader for: {}\n", type);
			Group *g = new Group(m_renderer);
			parent->AddChild(g);
			return g;
		}
		NodeDatabase db;
		db.reader = &r;
		db.model = m_model;
		db.loader = this;
		// Holding a reference from the start frees the node if something throws before it has been
		// attached.
		RefCountedPtr<Node> node(it->second(db));
		node->SetName(name);
		node->SetNodeMask(mask);
		node->SetNodeFlags(flags);
		MatrixTransform *asTag = dynamic_cast<MatrixTransform *>(node.Get());
		// The node is attached by exactly one of the two branches. A flagged transform becomes a
		// tag only if its name is still free; a second one with the same name joins the tree as an
		// ordinary child.
		if ((flags & NODE_FLAG_TAG) && asTag && !m_model->FindTagByName(name))
			m_model->AddTag(name, parent, asTag);
		else
			parent->AddChild(node.Get());
		// Children are one level deeper. The depth rises here and nowhere else, which is what
		// makes the check at the top count nesting and not nodes.
		if (Group *g = dynamic_cast<Group *>(node.Get())) ReadChildren(r, g, depth + 1);
		return node.Get();
	}

	// Reads the child count and then that many records; a count of zero ends the recursion. The
	// depth given is that of the children.
	void BinaryConverter::ReadChildren(Serializer::Reader &r, Group *group, unsigned depth)
	{
		const uint32_t count = r.Int32();
		// A node record is at least 16 bytes.
		if (uint64_t(count) * 16 > r.Remaining()) throw LoadingError("child count beyond the end of the data");
		for (uint32_t i = 0; i < count; ++i) ReadNode(r, group, depth);
	}

	// Needs the finished node tree, because channels are joined to nodes by name.
	void BinaryConverter::ReadAnimations(Serializer::Reader &r)
	{
		const uint32_t count = r.Int32();
		// The smallest animation is 16 bytes: 4 for the name's length, 8 for the duration and 4
		// for the channel count. A channel also needs 16, for a name and three key counts.
		if (uint64_t(count) * 16 > r.Remaining()) throw LoadingError("animation count beyond the end of the data");
		for (uint32_t i = 0; i < count; ++i) {
			const std::string name = r.String();
			const double duration = r.Double();
			auto anim = std::make_unique<Animation>(name, duration);
			const uint32_t channels = r.Int32();
			if (uint64_t(channels) * 16 > r.Remaining()) throw LoadingError("channel count beyond the end of the data");
			for (uint32_t c = 0; c < channels; ++c) {
				AnimationChannel ch;
				// The node becomes null when the name is not found or belongs to something other
				// than a MatrixTransform. The channel is kept, and its keys must still be read to
				// stay in step with the stream.
				ch.node = dynamic_cast<MatrixTransform *>(m_model->GetRoot()->FindNode(r.String()));
				const uint32_t np = r.Int32();
				// A position or scale key takes 20 bytes, a double and three floats; a rotation
				// key takes 24, with four floats.
				if (uint64_t(np) * 20 > r.Remaining()) throw LoadingError("key count beyond the end of the data");
				for (uint32_t k = 0; k < np; ++k) {
					PositionKey key;
					key.time = r.Double();
					key.position.x = r.Float(), key.position.y = r.Float(), key.position.z = r.Float();
					ch.positionKeys.push_back(key);
				}
				const uint32_t nr = r.Int32();
				if (uint64_t(nr) * 24 > r.Remaining()) throw LoadingError("key count beyond the end of the data");
				for (uint32_t k = 0; k < nr; ++k) {
					RotationKey key;
					key.time = r.Double();
					key.rotation.w = r.Float(), key.rotation.x = r.Float(), key.rotation.y = r.Float(), key.rotation.z = r.Float();
					ch.rotationKeys.push_back(key);
				}
				const uint32_t ns = r.Int32();
				if (uint64_t(ns) * 20 > r.Remaining()) throw LoadingError("key count beyond the end of the data");
				for (uint32_t k = 0; k < ns; ++k) {
					ScaleKey key;
					key.time = r.Double();
					key.scale.x = r.Float(), key.scale.y = r.Float(), key.scale.z = r.Float();
					ch.scaleKeys.push_back(key);
				}
				anim->GetChannels().push_back(std::move(ch));
			}
			// Passes the raw pointer to the model's list, so that the unique_ptr does not delete
			// the animation.
			m_model->GetAnimations().push_back(anim.release());
		}
	}

	// Returns null for a wrong id or version, before any loader state changes, and throws for
	// damage found after that. The unique_ptr deletes a half-built model when an exception leaves
	// the method.
	Model *BinaryConverter::ReadModel(const std::string &fileName, Serializer::Reader &r)
	{
		const uint32_t magic = r.Int32();
		if (magic != SGM_STRING_ID) {
			Log::Warning("Error whilst loading {}\nSGM versioning ({}) did not match the supported SGM STRING ID ({})\nSGM file will be ignored\n",
				fileName, magic, SGM_STRING_ID);
			return nullptr;
		}
		const uint32_t version = r.Int32();
		if (version != SGM_VERSION) {
			Log::Warning("Error whilst loading {}\nSGM versioning ({}) did not match the supported SGM_VERSION ({})\nSGM file will be ignored\n",
				fileName, version, SGM_VERSION);
			return nullptr;
		}
		std::unique_ptr<Model> model(new Model(m_renderer, r.String()));
		m_model = model.get();
		m_ownDefinition = std::make_unique<ModelDefinition>();
		m_ownDefinition->name = model->GetName();
		m_definition = m_ownDefinition.get();
		m_patternsUsed = false;
		// Clears the per-load state on success and on exceptions alike. It is declared after model
		// and so destroyed before it, which means m_model is reset before a failed model is
		// deleted.
		struct Reset {
			BinaryConverter *c;
			~Reset()
			{
				c->m_model = nullptr;
				c->m_definition = nullptr;
				c->m_materialCache.clear();
			}
		} reset { this };

		ReadMaterials(r);
		if (m_ownDefinition->matDefs.empty()) throw LoadingError("no materials");

		// The root record fills the model's own root group.
		const std::string type = r.String();
		const std::string rootName = r.String();
		const uint32_t mask = r.Int32();
		const uint32_t flags = r.Int32();
		if (type != "Group") throw LoadingError("Expected root");
		Group *root = model->GetRoot();
		root->SetName(rootName);
		root->SetNodeMask(mask);
		root->SetNodeFlags(flags);
		// The root counts as level 0, so its children start at 1 and the deepest level accepted is
		// 512. That is 513 levels in all, which is why SaveToBytes compares with kMaxNodeDepth +
		// 1.
		ReadChildren(r, root, 1);

		RefCountedPtr<CollMesh> coll(new CollMesh());
		coll->Load(r);
		model->SetCollisionMesh(coll);
		model->SetBoundingRadius(r.Float());
		ReadAnimations(r);
		const int32_t bounds = int32_t(r.Int32());
		// A bound takes at least 18 bytes: 2 for the type, 12 for three string lengths and 4 for
		// the radius. The count is signed, and a negative one acts as zero since the loop does not
		// run.
		if (bounds > 0 && uint64_t(bounds) * 18 > r.Remaining()) throw LoadingError("bound count beyond the end of the data");
		for (int32_t i = 0; i < bounds; ++i) {
			Model::Bound b;
			b.type = r.Int16();
			b.name = r.String();
			b.startTag = r.String();
			b.endTag = r.String();
			b.radius = r.Float();
			model->AddBound(b);
		}
		// The tag names follow; the tags were rebuilt from their node flags, but the section must
		// be whole.
		const uint32_t tags = r.Int32();
		if (uint64_t(tags) * 4 > r.Remaining()) throw LoadingError("tag count beyond the end of the data");
		for (uint32_t i = 0; i < tags; ++i) r.String();

		// These steps come last, when the nodes, tags and animations are all in the model.
		model->InitAnimations();
		if (m_patternsUsed) SetUpPatterns();
		model->UpdateTagTransforms();
		// Hands ownership to the caller; from here on nothing in the converter refers to the
		// model, as the reset clears m_model on return.
		return model.release();
	}

} // namespace SceneGraph
