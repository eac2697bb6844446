/*
 * Gives every new model its own empty, automatically named mesh.
 */
#include <kesh/Model.h>

namespace kesh {

Model::Model(const std::string& name) : Resource<Model>(name), mesh(new Mesh()) {}

Model::~Model() = default;

}  // namespace kesh
