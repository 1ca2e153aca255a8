// The shop's demo catalogue, its bank card, the province list of delivery addresses, and what the demo accounts
// start with (phone, wallet, addresses, past orders).

export const MAX_PER_ORDER = 3;
export const SHIPPING_TOMAN = 60000;
export const FREE_SHIPPING_FROM_TOMAN = 1000000;
export const SHIPPING_TEXT = 'ارسال با پست پیشتاز به سراسر ایران؛ خریدهای بالای ۱ میلیون تومان ارسال رایگان.';
export const CARD = { number: '6037991234567890', holder: 'فروشگاه وارکولین' };
export const CARRIER = 'پست پیشتاز';

export const PROVINCES = [
  'آذربایجان شرقی', 'آذربایجان غربی', 'اردبیل', 'اصفهان', 'البرز', 'ایلام', 'بوشهر', 'تهران', 'چهارمحال و بختیاری',
  'خراسان جنوبی', 'خراسان رضوی', 'خراسان شمالی', 'خوزستان', 'زنجان', 'سمنان', 'سیستان و بلوچستان', 'فارس', 'قزوین',
  'قم', 'کردستان', 'کرمان', 'کرمانشاه', 'کهگیلویه و بویراحمد', 'گلستان', 'گیلان', 'لرستان', 'مازندران', 'مرکزی',
  'هرمزگان', 'همدان', 'یزد',
];

const images = (slug, n) => Array.from({ length: n }, (_, i) => `/media/products/${slug}-${i + 1}.svg`);

export function seedProducts() {
  return [
    {
      id: 1,
      title: 'فیگور پاج',
      shortDescription: 'فیگور ۱۸ سانتی پاج با چاپ سهبعدی رزینی و رنگآمیزی دستی.',
      description: '## ساخت\nهر فیگور بعد از سفارش چاپ و با دست رنگ میشه؛ برای همین هر کدوم کمی با بقیه فرق داره.\n\n- رزین مقاوم\n- پایهٔ چوبی\n- بستهبندی ضدضربه\n\nاگه رنگ خاصی میخوای، بعد از سفارش به پشتیبانی پیام بده.',
      images: images('pudge-figure', 3),
      imageAlt: 'فیگور پاج روی پایهٔ چوبی',
      priceToman: 1450000,
      oldPriceToman: null,
      discountPercent: 0,
      stock: 5,
      features: ['چاپ رزینی با جزئیات بالا', 'رنگآمیزی دستی', 'پایهٔ چوبی'],
      dimensions: '۱۸ × ۱۲ × ۱۰ سانتیمتر',
      weightGrams: 320,
      leadTimeDays: 7,
      delivery: '۸ تا ۱۰ روز کاری',
    },
    {
      id: 2,
      title: 'آویز ایجیس',
      shortDescription: 'گردنبند ایجیس قهرمانان با زنجیر استیل.',
      description: 'آویز فلزی با آبکاری طلایی و زنجیر ۵۰ سانتی استیل.',
      images: images('aegis-pendant', 2),
      imageAlt: null,
      priceToman: 380000,
      oldPriceToman: 475000,
      discountPercent: 20,
      stock: null,
      features: ['آبکاری طلایی', 'زنجیر استیل ضدزنگ'],
      dimensions: '۴ × ۳ سانتیمتر',
      weightGrams: 25,
      leadTimeDays: 0,
      delivery: '۳ تا ۵ روز کاری',
    },
    {
      id: 3,
      title: 'ماگ رادیانت و دایر',
      shortDescription: 'ماگ سرامیکی دو رنگ.',
      description: '',
      images: images('radiant-dire-mug', 1),
      imageAlt: 'ماگ سرامیکی سبز و قرمز',
      priceToman: 290000,
      oldPriceToman: null,
      discountPercent: 0,
      stock: 0,
      features: [],
      dimensions: '',
      weightGrams: 350,
      leadTimeDays: null,
      delivery: '',
    },
    {
      id: 4,
      title: 'جاکلیدی کوریر',
      shortDescription: 'جاکلیدی کوریر بالدار، چاپ سهبعدی.',
      description: 'جاکلیدی سبک با حلقهٔ فلزی.',
      images: images('courier-keychain', 2),
      imageAlt: null,
      priceToman: 190000,
      oldPriceToman: null,
      discountPercent: 0,
      stock: 2,
      features: ['سبک و مقاوم'],
      dimensions: '۶ × ۴ سانتیمتر',
      weightGrams: 30,
      leadTimeDays: 3,
      delivery: '۵ تا ۷ روز کاری',
    },
  ];
}

/** Per account: phone (and whether it is verified), wallet balance and saved addresses. */
export const ACCOUNT_SEED = {
  1: { phone: null, verified: false, wallet: 1200000, addresses: [] },
  2: { phone: null, verified: false, wallet: 0, addresses: [] },
  3: {
    phone: '09121234567',
    verified: true,
    wallet: 3500000,
    addresses: [{
      recipientName: 'کاوه رستمی',
      recipientPhone: '09121234567',
      province: 'اصفهان',
      city: 'اصفهان',
      district: 'جلفا',
      address: 'خیابان حکیم نظامی، کوچهٔ ۱۲',
      plaque: '۸',
      unit: null,
      postalCode: '8174673111',
    }],
  },
};

export const ORDER_ADDRESS = {
  recipientName: 'آرش کریمی',
  recipientPhone: '09351234567',
  province: 'تهران',
  city: 'تهران',
  district: 'ونک',
  address: 'خیابان ملاصدرا، کوچهٔ شیراز',
  plaque: '۱۴',
  unit: '۳',
  postalCode: '1991712345',
};

// User 1's past orders: [productId, quantity, method, final status, days ago, extra]
export const ORDER_SEED = [
  [2, 1, 'WALLET', 'DELIVERED', 20, {}],
  [1, 1, 'CARD_TO_CARD', 'SHIPPED', 5, { receipt: 'APPROVED' }],
  [4, 2, 'CARD_TO_CARD', 'CANCELLED', 2, { receipt: 'REJECTED', rejectReason: 'مبلغ واریزی با مبلغ سفارش یکی نیست.' }],
  [2, 1, 'WALLET', 'REFUNDED', 30, { cancelReason: 'آبکاری این سری خراب دراومد و سفارش لغو شد.' }],
];
