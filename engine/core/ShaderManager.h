// The built-in shaders (namespace vantor): the table of 28 vertex shaders, 14 of them with a
// pixel shader, whose bytecode is compiled into the program; vantor::Shader (one table entry
// with its Direct3D objects) and vantor::BlurShader (the blur taps, set by the screen effects
// and sent by Bind); vantor::ShaderManager, which creates them all on the device at engine
// start, keeps them under their vertex-shader names (case ignored) and finds them by name or
// by light count.
// Vertex constants the shaders read: c0-c3 world x view x projection transposed, c4-c7 world
// transposed, c8-c11 inverse world, c12 (1,1,1,1), c13 (0.5,...), c14 (0,...), c15 specular
// power, c16 eye, c17 ambient, c18 mix, c19/c20 diffuse/specular, c21-c25 light positions,
// c26-c30 light ambient, c31-c35 light specular, c36-c40 light diffuse, c41 emissive, c42
// bump scale, c44/c52 shadow extrusion. Blur and glare shaders: c0-c3 tap offsets, c4-c7 the
// projection.
// Failures: a shader the device refuses stays registered with a null object. GetShader of an
// unknown name logs and returns null; GetDiffuseShader throws CMVException for a light count
// above 5 and when the shader is missing.
// Ownership: the map owns its shaders; Shutdown deletes them and the map.
// Threads: main thread only.
#pragma once

#include <d3d9.h>

#include "engine/core/Vector.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVArray.h"
#include "framework/common/MVMap.h"
#include "framework/common/MVString.h"

namespace vantor {

struct _sShaderInfo {
  Morvek::Data::CMVString m_CVertexShaderName;
  const DWORD* m_pVertexShaderCode;
  UINT m_uVertexShaderSize;  // bytes
  Morvek::Data::CMVString m_CPixelShaderName;  // empty: no pixel shader
  const DWORD* m_pPixelShaderCode;
  UINT m_uPixelShaderSize;  // bytes
};

class Shader {
 public:
  Shader(const Morvek::Data::CMVString& CVertexName, const DWORD* pVertexCode, UINT uVertexSize,
         const Morvek::Data::CMVString& CPixelName, const DWORD* pPixelCode, UINT uPixelSize);
  explicit Shader(const _sShaderInfo& Info);
  // Releases both shader objects.
  virtual ~Shader();
  // Sets the shader's own constants before drawing; nothing for a plain shader.
  virtual void Bind();

  bool m_bHasPixelShader;
  Morvek::Data::CMVString m_CVertexShaderName;
  Morvek::Data::CMVString m_CPixelShaderName;
  const DWORD* m_pVertexShaderCode;
  UINT m_uVertexShaderSize;
  const DWORD* m_pPixelShaderCode;
  UINT m_uPixelShaderSize;
  IDirect3DVertexShader9* m_pVertexShader;
  IDirect3DPixelShader9* m_pPixelShader;

 private:
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;
};

// "blur.vsh": four taps along one axis. The screen effects set the fields, then Bind.
class BlurShader : public Shader {
 public:
  // Width and height start as the Core's back-buffer size.
  BlurShader(const _sShaderInfo& Info, Core* pCore = Core::GetInstance());
  ~BlurShader() override;
  // Vertex c0-c3 the tap offsets (texel centres, spread sx or sy), c4-c7 the Core's last
  // projection as stored; pixel c0-c3 the weights, c4 the colour.
  void Bind() override;

  float m_fW0, m_fW1, m_fW2, m_fW3;
  float m_fWidth, m_fHeight;
  float m_fScale0, m_fScale1;  // set by the blur effect; no shader reads them
  float m_fSpreadX, m_fSpreadY;
  Color m_CColor;
  bool m_bVertical;
  Core* m_pCore;
};

class ShaderManager {
 public:
  typedef Morvek::Data::CMVMap<Morvek::Data::CMVString, Shader*> ShaderMap;

  // The program's map, made empty on the first call.
  static ShaderMap* GetShaderMap();
  // A copy of the 28 built-in entries in table order.
  static Morvek::Data::CMVArray<_sShaderInfo> BuildShaderTable();
  // Creates every built-in shader on the Core's device, registers it (a name already held
  // is logged and the later entry dropped) and sets c12, c13 and c14.
  static void Init(ShaderMap* pMap, Core* pCore = Core::GetInstance());
  static Shader* GetShader(ShaderMap* pMap, const Morvek::Data::CMVString& CName);
  // The lit diffuse shader for 1 to 5 lights, textured or not; 0 lights gives null.
  static Shader* GetDiffuseShader(int iLights, ShaderMap* pMap, bool bTexture);
  // Deletes every shader and the map; the program's map is forgotten when it is this one.
  static void Shutdown(ShaderMap* pMap);
};

}  // namespace vantor
