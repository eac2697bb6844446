#pragma once

#include <kesh/Model.h>
#include <kesh/Resource.h>

#include <string>

namespace kesh {

// Reads models from 3D tools: the codec "glTF and OBJ model codec",
// suffixes "gltf", "glb" (glTF 2.0, text or binary) and "obj" (Wavefront
// OBJ with its .mtl materials). Nothing else is read, whatever the file
// holds.
//
// What is kept: triangles (polygons are cut into triangles; points and
// lines are dropped), vertex normals (made smooth where the file has
// none), the first set of texture coordinates (origin at the image's
// bottom left, as OpenGL samples), every node's transform, applied to its
// meshes (see Model), and per material its base colour, its base-colour
// texture and whether it is double-sided.
//
// Files beside the model (a glTF's buffers and images, an OBJ's .mtl and
// textures) are found relative to the folder of the stream's file; a
// stream of no file can only hold a self-contained model (a .glb or a
// glTF with data URIs). Only regular files are read, none above 256 MiB,
// and no texture image with a side above 16384 pixels.
//
// Refused, with the reason logged as an error: "Failed to read model %s:
// %s" (the file's name or, for a stream of no file, the resource name,
// with the reason: the reader's, or one of ours for what the reader takes
// on trust, checked before it sees the file: "the binary glTF header gives
// a length of %u bytes, but the file has %u", "a binary glTF chunk of %u
// bytes passes the end of the file", "buffer 0 is longer than the binary
// chunk that holds it", "buffer view %u reaches past its buffer",
// "accessor %u reaches past its buffer view", "a data URI has the media
// type \"%s\", which is not of the form type/subtype", "the glTF is not
// well-formed JSON (or is nested deeper than 256 levels)"), "Model file %s
// is larger than 256 MiB", "Model %s has no triangles", "Model %s has more
// than %u vertices" (the flattened nodes: a mesh used under many nodes
// counts each time), "Model %s has more than %u nodes" (counted the same
// way), and "Model %s already exists" for a live model of that name.
//
// Warnings, the model being read all the same: "Model %s refers to %s,
// which cannot be read" (a missing .mtl, buffer or image file), "Cannot
// read texture %s for material %s of model %s" (the material draws in its
// base colour), "Model %s has %u animations, which are not played",
// "Model %s has skinned meshes, drawn in their rest pose", "Model %s has
// vertex colours, which are ignored", "Model %s has lights or cameras,
// which are ignored".
class ModelCodec : public ResourceCodec<Model> {
public:
  ModelCodec();

  using ResourceCodec<Model>::read;
  using ResourceCodec<Model>::write;
  [[nodiscard]] Model* read(Stream& stream, const std::string& name) override;
  // Models are only read: logs "Models cannot be written" and gives false.
  [[nodiscard]] bool write(Stream& stream, const Model& model) override;
};

}  // namespace kesh
